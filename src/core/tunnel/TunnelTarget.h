#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// A host and port as a CONNECT names them: "host:port", "[v6 literal]:port".
struct TunnelTarget {
    std::string host;
    std::uint16_t port = 0;

    // Splits at the last ":"; the port must be decimal digits naming 1 to 65535; every "[" and
    // "]" at either end of the host is dropped. No value without a colon or with a bad port. The
    // host is not checked further (it may be empty).
    static std::optional<TunnelTarget> parse(std::string_view text);

    bool operator==(const TunnelTarget&) const = default;
};

} // namespace sorvanite
