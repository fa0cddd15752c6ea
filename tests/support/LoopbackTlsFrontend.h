#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvanite::test {

// TLS in front of a plain loopback server: listens on 127.0.0.1 (a port chosen by the system),
// completes each TLS handshake with the given certificate and passes the decrypted bytes to
// 127.0.0.1:backendPort and back. One thread per connection; stops and joins in the
// destructor.
class LoopbackTlsFrontend {
public:
    LoopbackTlsFrontend(std::uint16_t backendPort, const std::filesystem::path& certificateFile,
                        const std::filesystem::path& keyFile);
    ~LoopbackTlsFrontend();
    LoopbackTlsFrontend(const LoopbackTlsFrontend&) = delete;
    LoopbackTlsFrontend& operator=(const LoopbackTlsFrontend&) = delete;

    std::uint16_t port() const { return m_port; }
    // "127.0.0.1:<port>", for addresses built as "https://" + host.
    std::string hostAndPort() const;
    // Connections that completed a handshake.
    int handshakeCount() const { return m_handshakes.load(); }

private:
    struct Context;

    void acceptLoop();
    void relay(int client);

    std::unique_ptr<Context> m_context;
    std::uint16_t m_backendPort;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_handshakes{0};
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace sorvanite::test
