#pragma once

#include "base/NetworkPath.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// The Tor switch and SOCKS5 endpoint of one assistant call. While it is on, every request to a
// host other than "127.0.0.1", "localhost" or "::1" goes through the proxy, with the names
// resolved by the proxy; loopback requests never do.
struct TorRouting {
    bool useTorSOCKS5 = false;
    std::string torHost = "127.0.0.1"; // blank means "127.0.0.1"
    std::uint16_t torPort = 9050;      // 0 means 1
    // The caller's own way out for every request to a host other than loopback, in place of the
    // Tor switch: a blocked path sends nothing, a proxy path goes through its proxy. Loopback
    // requests still go directly.
    std::optional<NetworkPath> networkPath = std::nullopt;
};

} // namespace sorvanite
