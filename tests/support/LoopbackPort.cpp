/*
 * Gets unused ports by letting the kernel assign one, and probes a port until something accepts
 * there. A returned port is not reserved: another process may take it before the caller binds it.
 */
#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sorvanite::test {
namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

std::uint16_t freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    auto address = loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 makes the kernel pick a free port, and getsockname overwrites `address`
    // with it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::uint16_t closedLoopbackPort()
{
    return freeLoopbackPort();
}

bool waitUntilAccepting(std::uint16_t port, std::chrono::milliseconds timeout)
{
    // The steady clock keeps the timeout right when the system time is changed.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each attempt uses a new socket, because one whose connect failed cannot portably be used
        // again.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = loopback(port);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        // Tested after the attempt, so even a zero timeout probes once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace sorvanite::test
