/*
 * Small IPv4 helpers that parse an address, connect and send, with addresses held to loopback.
 */
#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>

namespace sorvanite::test {

in_addr loopbackIPv4(std::string_view text)
{
    in_addr address{};
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string terminated(text);
    if (::inet_pton(AF_INET, terminated.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127)
        throw std::invalid_argument("not a loopback address: " + terminated);
    return address;
}

FileDescriptor connectToLoopback(std::uint16_t port)
{
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed socket() skips the connect; either failure returns an invalid descriptor.
    if (socket && ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        socket.reset();
    return socket;
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // Moves past what was accepted, since send may take only part.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace sorvanite::test
