/*
 * Accepts loopback connections on one thread and runs the handler for each on another. A
 * Connection holds just a descriptor; its reads and resets reach the server through a thread-local
 * pointer that the handler thread sets first. The server owns the descriptors: they stay open
 * after the handler returns, and are closed by a reset or by the destructor. m_mutex guards the
 * descriptor list and the received bytes, two vectors that share their indexes.
 */
#include "support/ScriptedTcpServer.h"

#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvanite::test {
namespace {

// Null outside handler threads, where reads are not recorded.
thread_local ScriptedTcpServer* currentServer = nullptr;

// Waits until `fd` has something to read (or its peer closed) before `deadline`.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

} // namespace

Bytes ScriptedTcpServer::Connection::read(std::size_t count, std::chrono::milliseconds timeout)
{
    Bytes bytes;
    // One deadline covers the whole read, however many pieces the bytes arrive in.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count && waitReadable(m_fd, deadline)) {
        std::uint8_t buffer[4096];
        // Asks for no more than is still missing, so later bytes stay in the socket for the next
        // read.
        ssize_t got = ::recv(m_fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (currentServer)
        currentServer->noteReceived(m_fd, bytes);
    return bytes;
}

std::optional<std::string> ScriptedTcpServer::Connection::readRequestHead(std::size_t limit)
{
    std::string head;
    while (!head.ends_with("\r\n\r\n")) {
        // Each byte gets read()'s default timeout anew, so a slow but steady client is not cut
        // off.
        Bytes byte = read(1);
        if (byte.empty() || head.size() >= limit)
            return std::nullopt;
        head.push_back(static_cast<char>(byte.front()));
    }
    return head;
}

Bytes ScriptedTcpServer::Connection::readTLSRecord(std::chrono::milliseconds timeout)
{
    Bytes record = read(5, timeout);
    if (record.size() < 5)
        return record;
    // The last two header bytes hold the body length, high byte first: 1 and 2 give 258. The body
    // has a timeout of its own, so the call may take twice `timeout`.
    std::size_t length = (static_cast<std::size_t>(record[3]) << 8) | record[4];
    Bytes body = read(length, timeout);
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

bool ScriptedTcpServer::Connection::write(ByteView bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer a failed write and not a SIGPIPE.
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool ScriptedTcpServer::Connection::writeSlowly(ByteView bytes, std::chrono::milliseconds pause)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!write(bytes.subspan(i, 1)))
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

void ScriptedTcpServer::Connection::waitForClose(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (waitReadable(m_fd, deadline)) {
        std::uint8_t buffer[4096];
        // Data that arrives meanwhile is dropped and does not show up in received().
        if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

void ScriptedTcpServer::Connection::reset()
{
    if (currentServer)
        currentServer->resetConnection(m_fd);
    // Tells the handler thread that the descriptor is gone, so it skips its final shutdown.
    m_fd = -1;
}

ScriptedTcpServer::ScriptedTcpServer(Handler handler, std::uint16_t port, std::string_view loopbackAddress)
    : m_handler(std::move(handler))
{
    in_addr listenAddress = loopbackIPv4(loopbackAddress);
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("socket failed");
    int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = listenAddress;
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 256) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("listen failed");
    }
    // getsockname() has filled in the real port, which matters when 0 was asked for.
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

ScriptedTcpServer::~ScriptedTcpServer()
{
    // The order matters. Once the accept thread is joined, no connection or handler thread can be
    // added, so the lists are final. Shutting the sockets down then wakes handlers blocked in a
    // read or write. The lock is released before the joins, since a handler may need it to record
    // its last bytes. Descriptors are closed only afterwards, so that no handler uses a number
    // that has been given out again.
    m_stopping = true;
    ::shutdown(m_listenFd, SHUT_RDWR);
    m_acceptThread.join();
    ::close(m_listenFd);
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_connectionFds) {
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (auto& thread : m_handlerThreads)
        thread.join();
    for (int fd : m_connectionFds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ScriptedTcpServer::resetConnection(int fd)
{
    std::lock_guard lock(m_mutex);
    for (auto& known : m_connectionFds) {
        if (known == fd) {
            // Lingering for zero seconds makes close() drop unsent data and send a reset.
            linger option{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
            ::close(fd);
            // The slot is kept, not erased, so the indexes still match m_received and the
            // destructor does not close the descriptor twice.
            known = -1;
        }
    }
}

void ScriptedTcpServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd entry{m_listenFd, POLLIN, 0};
        // The 100 ms limit makes the loop look at m_stopping regularly even if no client comes.
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_accepted;
        // Held until the descriptor, its buffer and its thread are all stored, so a fast handler
        // cannot record bytes before its slot exists.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_connectionFds.push_back(fd);
        m_received.emplace_back();
        m_handlerThreads.emplace_back([this, fd] {
            currentServer = this;
            Connection connection(fd);
            m_handler(connection);
            // Sends the client an end of stream while the descriptor stays open for the
            // destructor. After a reset the number may already belong to another socket, so it is
            // left alone.
            if (connection.fd() >= 0)
                ::shutdown(fd, SHUT_WR);
        });
    }
}

void ScriptedTcpServer::noteReceived(int fd, ByteView bytes)
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_connectionFds.size(); ++i) {
        if (m_connectionFds[i] == fd)
            m_received[i].insert(m_received[i].end(), bytes.begin(), bytes.end());
    }
}

std::vector<Bytes> ScriptedTcpServer::received() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can inspect it while handlers go on reading.
    return m_received;
}

} // namespace sorvanite::test
