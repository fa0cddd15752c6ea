#pragma once

#include "support/ScriptedTcpServer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sorvanite::test {

// TLS in front of a plain loopback server: listens on 127.0.0.1, or another loopback address the
// test names (a port chosen by the system),
// completes each TLS handshake with the given certificate and passes the decrypted bytes to
// 127.0.0.1:backendPort and back, one connection per thread.
class LoopbackTlsFrontend {
public:
    LoopbackTlsFrontend(std::uint16_t backendPort, const std::filesystem::path& certificateFile,
                        const std::filesystem::path& keyFile, std::string listenAddress = "127.0.0.1");
    ~LoopbackTlsFrontend();
    LoopbackTlsFrontend(const LoopbackTlsFrontend&) = delete;
    LoopbackTlsFrontend& operator=(const LoopbackTlsFrontend&) = delete;

    std::uint16_t port() const { return m_listener->port(); }
    // "<listen address>:<port>", for addresses built as "https://" + host.
    std::string hostAndPort() const;
    // Connections that completed a handshake.
    int handshakeCount() const { return m_handshakes.load(); }

private:
    struct Context;

    void relay(int client);

    std::unique_ptr<Context> m_context;
    std::uint16_t m_backendPort;
    std::string m_listenAddress;
    std::atomic<int> m_handshakes{0};
    // Last, so that it stops (and joins its relays) before the rest goes.
    std::unique_ptr<ScriptedTcpServer> m_listener;
};

} // namespace sorvanite::test
