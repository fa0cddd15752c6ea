/*
 * Checks the function that reduces a typed domain or web address to a bare lower-case domain, or
 * gives an empty optional when it cannot. Tables cover accepted and rejected input, generated
 * names probe the length limits, and the built-in tracker hosts must pass through unchanged.
 */
#include "shields/TrackerBlocker.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using TrackerBlocker::normalizeAndValidateDomain;

TEST(TrackerDomainValidation, NormalisesToTheBareLowerCaseDomain)
{
    // With a scheme, the host is cut out of the address, so user, port and path disappear.
    // Repeated wildcards and outer dots are all removed.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"example.com", "example.com"},
        {"  Tracker.Example.COM \n", "tracker.example.com"},
        {"*.ads.example.com", "ads.example.com"},
        {"*.*.ads.example.com", "ads.example.com"},
        {"..example.com..", "example.com"},
        {"*..example.com", "example.com"},
        {"https://Pixel.Example.com/collect?id=1", "pixel.example.com"},
        {"HTTP://user@cdn.example.org:8080/x", "cdn.example.org"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"a-b.c0m", "a-b.c0m"},
        {"example.c0", "example.c0"},
        {"1.2.3.example", "1.2.3.example"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(normalizeAndValidateDomain(input), expected);
    }
}

TEST(TrackerDomainValidation, RejectsWhatIsNoDomain)
{
    // Without a scheme, a port or path rejects the input. A last label of one character or of
    // digits alone fails, though c0 passes. The split literal stops the hex escape from taking in
    // the c of "cher", itself a hex digit.
    const std::vector<std::string> rejected{
        "",
        "   \t\n",
        "localhost",
        "example..com",
        ".*.example.com",
        "example.com:8080",
        "example.com/path",
        "example.com?x",
        "example.com#x",
        "-example.com",
        "example-.com",
        "exa_mple.com",
        "exa mple.com",
        "b\xC3\xBC" "cher.example",
        "example.c",
        "192.168.0.1",
        "example.123",
        "*.",
        "...",
        "https://",
        "https://[::1]/",
        std::string(64, 'a') + ".com",
    };
    for (const auto& input : rejected) {
        SCOPED_TRACE(input);
        EXPECT_EQ(normalizeAndValidateDomain(input), std::nullopt);
    }
}

// Labels of 63 characters joined to exactly `length` characters.
std::string domainOfLength(std::size_t length)
{
    std::string text;
    while (text.size() + 64 < length)
        text += std::string(63, 'a') + ".";
    // For 253, three rounds give 192 characters, then 58 times b and ".cd" fill up the rest. For
    // 254 it is 59 times b, so no label exceeds 63 and only the total length decides.
    text += std::string(length - text.size() - 3, 'b') + ".cd";
    return text;
}

TEST(TrackerDomainValidation, LengthLimits)
{
    EXPECT_TRUE(normalizeAndValidateDomain(std::string(63, 'a') + ".com"));
    auto longest = domainOfLength(253);
    ASSERT_EQ(longest.size(), 253u);
    EXPECT_EQ(normalizeAndValidateDomain(longest), longest);
    auto tooLong = domainOfLength(254);
    ASSERT_EQ(tooLong.size(), 254u);
    EXPECT_EQ(normalizeAndValidateDomain(tooLong), std::nullopt);
}

TEST(TrackerDomainValidation, EveryBuiltInHostIsAValidDomain)
{
    for (auto entry : TrackerBlocker::blockedTrackerDomains()) {
        // Without a slash, find gives npos and substr keeps the whole entry.
        auto host = entry.substr(0, entry.find('/'));
        EXPECT_EQ(normalizeAndValidateDomain(host), std::string(host)) << entry;
    }
}

} // namespace
} // namespace sorvanite
