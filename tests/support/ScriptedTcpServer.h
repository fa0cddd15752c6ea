#pragma once

#include "base/Bytes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sorvanite::test {

// A TCP listener on 127.0.0.1 that runs a scripted handler for every connection it accepts, each
// on a thread of its own: the fake SOCKS5 proxy and the misbehaving servers of the TLS tests.
// The destructor unblocks and joins every handler.
class ScriptedTcpServer {
public:
    // One accepted connection, as the handler sees it. Reads wait at most `readTimeout`.
    class Connection {
    public:
        explicit Connection(int fd) : m_fd(fd) {}
        int fd() const { return m_fd; }

        // Exactly `count` bytes, or fewer when the peer closed or the wait timed out.
        Bytes read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
        // One TLS record (header and body), or what arrived of it.
        Bytes readTLSRecord(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        // An HTTP request head up to and with its blank line, read a byte at a time so that
        // nothing after it is taken; none when the peer closed first or it passed `limit` bytes.
        std::optional<std::string> readRequestHead(std::size_t limit = 64 * 1024);
        bool write(ByteView bytes);
        // Writes each byte separately with `pause` in between.
        bool writeSlowly(ByteView bytes, std::chrono::milliseconds pause);
        // Blocks until the peer closes the connection (or the server is destroyed).
        void waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(30));
        // Closes with a TCP reset instead of an orderly close.
        void reset();

    private:
        int m_fd;
    };

    using Handler = std::function<void(Connection&)>;

    // Listens on loopbackAddress:port (0: a port chosen by the system). Throws when the port is
    // taken or the address is not a loopback one.
    explicit ScriptedTcpServer(Handler handler, std::uint16_t port = 0, std::string_view loopbackAddress = "127.0.0.1");
    ~ScriptedTcpServer();
    ScriptedTcpServer(const ScriptedTcpServer&) = delete;
    ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

    std::uint16_t port() const { return m_port; }
    std::size_t acceptedCount() const { return m_accepted.load(); }
    // Every byte that the clients sent and the handlers read, per connection, in accept order.
    std::vector<Bytes> received() const;

    // Records what a handler read (Connection::read does it).
    void noteReceived(int fd, ByteView bytes);
    // Closes the connection with a TCP reset (Connection::reset does it).
    void resetConnection(int fd);

private:
    void acceptLoop();

    Handler m_handler;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_accepted{0};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<int> m_connectionFds;
    std::vector<Bytes> m_received;
    std::vector<std::thread> m_handlerThreads;
};

} // namespace sorvanite::test
