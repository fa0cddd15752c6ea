/*
 * Turns the quota headers of one reply into a GitHubRateLimit that starts from the defaults, so a
 * header that is absent, empty or unreadable affects only its own field. parse() settles the limit
 * first, because the remaining count falls back to it. Both number readers accept a text only when
 * from_chars consumes it to the end, so "60 per hour" counts as unreadable.
 */
#include "github/GitHubRateLimit.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace sorvanite {
namespace {

constexpr std::int64_t kAuthenticatedQuota = 5000;
constexpr std::int64_t kAnonymousQuota = 60;
// system_clock counts nanoseconds in 64 bits here: a reset further than this from 1970 cannot be
// held and counts as absent.
constexpr double kLargestResetSeconds = 9.0e9;

std::optional<std::string_view> headerValue(const std::vector<HttpHeader>& headers, std::string_view name)
{
    auto value = findHeader(headers, name);
    return value && !value->empty() ? value : std::nullopt;
}

// An optional "+" or "-", then decimal digits only, within 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a "-" but no "+", so the sign is taken off and only a minus put back. A
    // second sign is refused here, as "+-5" would otherwise be read as -5.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<double> decimalNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which the isfinite test turns away.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

GitHubRateLimit GitHubRateLimit::defaults(bool isAuthenticated)
{
    std::int64_t quota = isAuthenticated ? kAuthenticatedQuota : kAnonymousQuota;
    return {quota, quota, std::nullopt, isAuthenticated};
}

GitHubRateLimit GitHubRateLimit::parse(const std::vector<HttpHeader>& headers, bool isAuthenticated)
{
    GitHubRateLimit quota = defaults(isAuthenticated);
    if (auto text = headerValue(headers, "X-RateLimit-Limit"))
        quota.limit = wholeNumber(*text).value_or(quota.limit);
    // With a limit of 30 and no remaining header the result is 30 of 30.
    quota.remaining = quota.limit;
    if (auto text = headerValue(headers, "X-RateLimit-Remaining"))
        quota.remaining = wholeNumber(*text).value_or(quota.limit);
    if (auto text = headerValue(headers, "X-RateLimit-Reset")) {
        auto seconds = decimalNumber(*text);
        // 9.0e9 seconds are 9.0e18 nanoseconds, just below the 64-bit maximum of about 9.22e18;
        // the cast of a larger value would overflow.
        if (seconds && std::fabs(*seconds) <= kLargestResetSeconds)
            quota.resetDate = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(*seconds)));
    }
    return quota;
}

} // namespace sorvanite
