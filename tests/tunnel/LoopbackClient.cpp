/*
 * Drives one TCP socket with plain system calls and owns it until reset() or the destructor closes
 * it. Receiving goes through read(), which waits against one deadline and records in m_end why it
 * stopped. The next read overwrites that reason, so end() has to be checked in between.
 */
#include "tunnel/LoopbackClient.h"

#include "support/ScriptedTcpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvanite::test {

LoopbackClient::LoopbackClient(std::uint16_t port)
    : LoopbackClient(port, FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)))
{
}

LoopbackClient::LoopbackClient(std::uint16_t port, FileDescriptor boundSocket)
{
    m_fd = boundSocket.release();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The destructor does not run when this constructor throws, and boundSocket has already
        // given the descriptor up, so it is closed here.
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
}

LoopbackClient::~LoopbackClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LoopbackClient::send(ByteView bytes)
{
    ScriptedTcpServer::Connection connection(m_fd);
    return connection.write(bytes);
}

void LoopbackClient::endSending()
{
    ::shutdown(m_fd, SHUT_WR);
}

void LoopbackClient::reset()
{
    // Lingering for zero seconds makes close() drop unsent data and send a reset instead of an
    // orderly end.
    linger option{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(m_fd);
    // Keeps the destructor from closing a number that another socket may have been given since.
    m_fd = -1;
}

Bytes LoopbackClient::read(std::size_t count, std::chrono::milliseconds timeout)
{
    Bytes bytes;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
        // Rounds down to whole milliseconds, so with 0.9 ms left the read already counts as timed
        // out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            m_end = End::timedOut;
            return bytes;
        }
        std::uint8_t buffer[16384];
        // Never takes more than was asked for: with count 20000 and 16384 bytes read, the next
        // call asks for at most 3616, and later bytes stay queued for the next read.
        ssize_t got = ::recv(m_fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (got == 0) {
            m_end = End::clean;
            return bytes;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            m_end = End::reset;
            return bytes;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // The count was reached, which says nothing about whether the peer has ended its stream since.
    m_end = End::open;
    return bytes;
}

bool LoopbackClient::readable() const
{
    pollfd entry{m_fd, POLLIN, 0};
    // A hang-up or socket error also sets revents, so a reset connection counts as readable too.
    return ::poll(&entry, 1, 0) == 1 && entry.revents != 0;
}

Bytes LoopbackClient::readToEnd(std::chrono::milliseconds timeout)
{
    // A count too large to reach, halved from the maximum of size_t, so only the stream's end, an
    // error or the timeout stops the read.
    return read(std::size_t(-1) / 2, timeout);
}

} // namespace sorvanite::test
