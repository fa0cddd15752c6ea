#pragma once

#include "base/FileDescriptor.h"

#include <cstdint>
#include <optional>

namespace sorvanite {

// A TCP port on 127.0.0.1 that this process holds bound and never listens on: the system refuses
// every connection to it at once, and no other program can take the port while the object lives.
// A proxy setting that names it leads nowhere. Movable, not copyable; the port is given back when
// the object goes.
class ClosedLoopbackPort {
public:
    // None when the system gives no socket or no port.
    static std::optional<ClosedLoopbackPort> open();

    std::uint16_t port() const { return m_port; }

private:
    ClosedLoopbackPort(FileDescriptor socket, std::uint16_t port) : m_socket(std::move(socket)), m_port(port) {}

    FileDescriptor m_socket;
    std::uint16_t m_port = 0;
};

} // namespace sorvanite
