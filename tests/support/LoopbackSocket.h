#pragma once

#include "base/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string_view>

namespace sorvanite::test {

// The IPv4 address of `text` (network byte order) when it is a loopback address (127.0.0.0/8);
// throws std::invalid_argument for anything else, so that no test server listens elsewhere.
in_addr loopbackIPv4(std::string_view text);

// A TCP connection to 127.0.0.1:port; an invalid descriptor when it is refused.
FileDescriptor connectToLoopback(std::uint16_t port);

// Sends every byte (retrying after EINTR); false when the peer is gone.
bool sendAll(int fd, const char* data, std::size_t size);

} // namespace sorvanite::test
