#pragma once

#include "support/ScriptedTcpServer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sorvanite::test {

// A proxy on 127.0.0.1 that writes down what each client asked for and then carries the bytes
// to one fixed loopback port, whatever the target: a SOCKS5 proxy (no authentication, CONNECT
// only) that records the requested name or address and port as "host:port", or an HTTP CONNECT
// proxy that records the request target and its Proxy-Authorization value. Nothing it is asked
// for is ever resolved or contacted.
class RecordingProxy {
public:
    enum class Protocol { socks5, httpConnect };

    struct Entry {
        std::string target;             // "host:port" as the client sent it
        std::string proxyAuthorization; // HTTP CONNECT only
    };

    RecordingProxy(Protocol protocol, std::uint16_t destinationPort);

    std::uint16_t port() const { return m_server->port(); }
    std::vector<Entry> entries() const;

private:
    void serve(ScriptedTcpServer::Connection& connection);
    bool greetSocks5(ScriptedTcpServer::Connection& connection, Entry& entry);
    bool greetHttpConnect(ScriptedTcpServer::Connection& connection, Entry& entry);

    Protocol m_protocol;
    std::uint16_t m_destinationPort;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    // Last, so that it stops (and joins its handlers) before the rest goes.
    std::unique_ptr<ScriptedTcpServer> m_server;
};

} // namespace sorvanite::test
