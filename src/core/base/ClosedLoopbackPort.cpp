/*
 * Reserves a loopback TCP port by binding a socket to it and keeping that socket in the returned
 * object; each early return closes the socket through its FileDescriptor.
 */
#include "base/ClosedLoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace sorvanite {

std::optional<ClosedLoopbackPort> ClosedLoopbackPort::open()
{
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname() below then reads back which one it
    // was.
    address.sin_port = 0;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    socklen_t length = sizeof address;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::nullopt;
    // Bound without listen(): a connection attempt is answered with a reset.
    return ClosedLoopbackPort(std::move(socket), ntohs(address.sin_port));
}

} // namespace sorvanite
