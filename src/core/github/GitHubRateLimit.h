#pragma once

#include "base/HttpHeader.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sorvanite {

// The request quota that one reply reports in its "X-RateLimit-*" headers.
struct GitHubRateLimit {
    std::int64_t limit = 0;
    std::int64_t remaining = 0;
    std::optional<std::chrono::system_clock::time_point> resetDate;
    bool isAuthenticated = false;

    // The quota without any header: 5000 of 5000 with a token, 60 of 60 without, no reset.
    static GitHubRateLimit defaults(bool isAuthenticated);

    // Header names are compared without regard to case, the first match wins. The limit is a
    // whole decimal number (optional sign, 64-bit) or the default; the remaining count the same
    // or the limit; the reset a decimal number of seconds since 1970 or none. Never fails.
    static GitHubRateLimit parse(const std::vector<HttpHeader>& headers, bool isAuthenticated);

    bool operator==(const GitHubRateLimit&) const = default;
};

} // namespace sorvanite
