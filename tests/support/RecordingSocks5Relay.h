#pragma once

#include "support/ScriptedTcpServer.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sorvanite::test {

// A SOCKS5 proxy on 127.0.0.1 that records the destination of every CONNECT exactly as the client
// named it ("models.example:8080", "2001:db8::1:443") and carries the connection to one fixed port
// on 127.0.0.1, whatever was named: a name that resolves nowhere, or an address outside loopback,
// still reaches the test's own server, and nothing ever leaves the machine.
class RecordingSocks5Relay {
public:
    explicit RecordingSocks5Relay(std::uint16_t targetPort);

    std::uint16_t port() const { return m_server.port(); }
    // "host:port" per CONNECT, in arrival order; a name as sent, an address in its text form.
    std::vector<std::string> destinations() const;

private:
    void relay(ScriptedTcpServer::Connection& connection);

    std::uint16_t m_targetPort;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_destinations;
    ScriptedTcpServer m_server;
};

} // namespace sorvanite::test
