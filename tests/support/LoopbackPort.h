#pragma once

#include <chrono>
#include <cstdint>

namespace sorvanite::test {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read back, closed).
std::uint16_t freeLoopbackPort();

// A port on 127.0.0.1 with nothing listening: bound, never listened on, and released. Connecting
// to it is refused.
std::uint16_t closedLoopbackPort();

// Connects to 127.0.0.1:port until it accepts or `timeout` passes; closes the probe connection.
bool waitUntilAccepting(std::uint16_t port, std::chrono::milliseconds timeout);

} // namespace sorvanite::test
