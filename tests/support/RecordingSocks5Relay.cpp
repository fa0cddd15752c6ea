/*
 * Answers the SOCKS5 handshake on a handler thread, stores the destination the client named, and
 * then joins the client to the fixed local port. relay() reads the request field by field and
 * gives up without an entry if a field is short or unsupported. pump() then copies bytes until one
 * side ends. The destinations are written by handler threads and read by the test, both under
 * m_mutex.
 */
#include "support/RecordingSocks5Relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvanite::test {
namespace {

// Copies what arrives on either socket to the other until one side closes.
void pump(int client, int target)
{
    std::uint8_t buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors count as events too; recv() then returns 0 or less and the copy
            // ends.
            if (fds[i].revents == 0)
                continue;
            ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            int other = i == 0 ? target : client;
            // send() may take only part of the data, so the rest is sent in further rounds.
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
            // the test process.
            for (ssize_t sent = 0; sent < got;) {
                ssize_t n = ::send(other, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += n;
            }
        }
    }
}

// Returns a connected socket that the caller must close, or -1.
int connectToLoopback(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

RecordingSocks5Relay::RecordingSocks5Relay(std::uint16_t targetPort)
    : m_targetPort(targetPort)
    , m_server([this](ScriptedTcpServer::Connection& connection) { relay(connection); })
{
}

std::vector<std::string> RecordingSocks5Relay::destinations() const
{
    std::lock_guard lock(m_mutex);
    return m_destinations;
}

// RFC 1928: greeting (version 5, methods), then CONNECT (version, command 1, reserved, address
// type 1 IPv4 / 3 name / 4 IPv6, address, port).
void RecordingSocks5Relay::relay(ScriptedTcpServer::Connection& connection)
{
    Bytes greeting = connection.read(2);
    if (greeting.size() < 2 || greeting[0] != 5 || connection.read(greeting[1]).size() != greeting[1])
        return;
    // Method 0, no authentication, is chosen whatever the client offered.
    connection.write(Bytes{5, 0});
    Bytes request = connection.read(4);
    if (request.size() < 4 || request[1] != 1)
        return;
    std::string host;
    if (request[3] == 1 || request[3] == 4) {
        bool v6 = request[3] == 4;
        Bytes address = connection.read(v6 ? 16 : 4);
        char text[INET6_ADDRSTRLEN] = {};
        if (address.size() != (v6 ? 16u : 4u) || !::inet_ntop(v6 ? AF_INET6 : AF_INET, address.data(), text, sizeof text))
            return;
        host = text;
    } else if (request[3] == 3) {
        Bytes length = connection.read(1);
        if (length.empty())
            return;
        Bytes name = connection.read(length[0]);
        host.assign(name.begin(), name.end());
    } else {
        return;
    }
    Bytes port = connection.read(2);
    if (port.size() != 2)
        return;
    {
        std::lock_guard lock(m_mutex);
        // The port is big-endian: bytes 31 and 144 give 31 * 256 + 144 = 8080. Storing comes
        // before connecting, so a destination is listed even if the local port refuses.
        m_destinations.push_back(host + ":" + std::to_string((port[0] << 8) | port[1]));
    }
    int target = connectToLoopback(m_targetPort);
    if (target < 0) {
        connection.write(Bytes{5, 5, 0, 1, 0, 0, 0, 0, 0, 0}); // connection refused
        return;
    }
    // The reply must go out before the relay starts, or the target's first bytes would be taken
    // for it.
    connection.write(Bytes{5, 0, 0, 1, 127, 0, 0, 1, 0, 0});
    pump(connection.fd(), target);
    ::close(target);
}

} // namespace sorvanite::test
