#pragma once

#include "base/FileDescriptor.h"

#include <cstddef>
#include <cstdint>

namespace sorvanite::test {

// A TCP connection to 127.0.0.1:port; an invalid descriptor when it is refused.
FileDescriptor connectToLoopback(std::uint16_t port);

// Sends every byte (retrying after EINTR); false when the peer is gone.
bool sendAll(int fd, const char* data, std::size_t size);

} // namespace sorvanite::test
