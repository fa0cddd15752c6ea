/*
 * Holds the hand-written finders of ScanPatterns against ICU's regular-expression engine, which
 * runs the patterns they stand for. Each text goes through ours and icuReference, and the two
 * lists of matches must agree in content, order and number. Chosen texts cover known edges, random
 * texts cover combinations of them, and a last test runs the finders alone on inputs too long for
 * the reference.
 */
#include "forensics/ScanPatterns.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <vector>

namespace sorvanite {
namespace {

using Matches = std::vector<std::string>;
using Finder = void (*)(std::string_view, const ScanPatterns::MatchVisitor&);

// The visitor receives a view, so each match is copied into an owned string before the finder
// moves on.
Matches ours(Finder find, std::string_view text)
{
    Matches matches;
    find(text, [&](std::string_view match) { matches.emplace_back(match); });
    return matches;
}

// ICU's own regular-expression engine with the patterns as originally written: the reference for
// what each pattern matches (backtracking, so only short texts).
Matches icuReference(const char* pattern, std::uint32_t flags, std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, status));
    // A nonfatal check is used because the fatal ASSERT macros return without a value, which a
    // function returning Matches cannot do.
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // ICU works on UTF-16, so the text is converted here and each match back to UTF-8 below. Test
    // texts must therefore be valid UTF-8, or the conversion would replace bytes that the finders
    // still see.
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    Matches matches;
    while (matcher->find()) {
        // toUTF8String appends to its argument, so each match needs a fresh string.
        std::string match;
        matcher->group(status).toUTF8String(match);
        matches.push_back(match);
    }
    return matches;
}

struct Pattern {
    const char* name;
    Finder find;
    const char* icuPattern;
    std::uint32_t icuFlags;
};

// Both domain entries use the same finder. Their patterns differ only in whether the group
// captures, which does not change the whole match.
const Pattern kPatterns[] = {
    {"url", ScanPatterns::forEachURL, R"(https?://[^\s"'<>)\]\x00-\x1f]+)", UREGEX_CASE_INSENSITIVE},
    {"domain", ScanPatterns::forEachDomain, R"(\b(?:[a-zA-Z0-9-]{1,63}\.)+[a-zA-Z]{2,24}\b)", 0},
    {"folder-scan domain", ScanPatterns::forEachDomain, R"(\b([a-zA-Z0-9-]{1,63}\.)+[a-zA-Z]{2,24}\b)", 0},
    {"ipv4", ScanPatterns::forEachIPv4, R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", 0},
};

TEST(ScanPatterns, FindWhatTheOriginalPatternsFindOnChosenTexts)
{
    // 63 characters is the longest label the domain pattern takes. With one letter more nothing
    // matches, because a match cannot begin in the middle of a run of letters.
    const std::string label63(63, 'a');
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\xA1" followed directly by "1.2" would be read as one longer escape. The long endings after
    // "a." have 24 and 25 letters, just inside and just outside the pattern's limit.
    const std::string texts[] = {
        "visit evil.example.com now and EVIL.Example.COM. later",
        "see https://a.example.org/path?q=1&r=2#frag, then http://b.example.net)",
        "HTTPS://UPPER.EXAMPLE.COM/X and h\xC5\xBF" "tp://x.com httpſ://long-s.com",
        "\"http://quoted.example.com\" 'http://single.example.com' <http://angle.example.com>",
        "http://nbsp.example.com\xC2\xA0tail http://ls.example.com\xE2\x80\xA8tail http://nel.example.com\xC2\x85tail",
        "http://tab.example.com\ttail http://ctl.example.com\x01tail [http://b.example.com]x",
        "http:// https:// http://",
        "1.2.3.4 999.999.999.999 1.2.3.4.5 01.002.3.44 1.2.3 a1.2.3.4 1.2.3.4a",
        "\xD9\xA1.\xD9\xA2.\xD9\xA3.\xD9\xA4 \xD9\xA1" "1.2.3.4 1.2.3.4\xD9\xA1",
        "\xC3\x89vil.com \xC3\xA9" "example.com example.com\xC3\xA9 caf\xC3\xA9.example.com",
        "e\xCC\x81xample.com .\xCC\x81" "example.com example.com\xCC\x81 example.com\xE2\x80\x8B",
        "\xE6\x97\xA5\xE6\x9C\xAC" "example.com example.com\xE6\x97\xA5 \xF0\x9F\x91\x8D" "example.com",
        "_example.com -example.com \xC3\xA9-foo.com x-foo.com foo_.bar.com",
        "a.b a.bc a.bcdefghijklmnopqrstuvwxy a.bcdefghijklmnopqrstuvwxyz 1.com com.1",
        label63 + ".com " + label63 + "a.com",
        "xn--80ak6aa92e.com sub.xn--p1ai",
        "trailing.dot.example.com. and ...dots...example...com...",
        "",
    };
    for (const auto& pattern : kPatterns) {
        for (const auto& text : texts)
            EXPECT_EQ(ours(pattern.find, text), icuReference(pattern.icuPattern, pattern.icuFlags, text))
                << pattern.name << " on: " << text;
    }
}

TEST(ScanPatterns, FindWhatTheOriginalPatternsFindOnRandomTexts)
{
    // Pieces chosen to sit on every edge of the patterns: letters, digits, hyphen, dot, underscore,
    // slashes, the URL's stop characters, letters and digits beyond ASCII, combining and format
    // characters, space separators and a character outside the Basic Multilingual Plane.
    const std::vector<std::string> pieces = {
        "a", "Z", "q", "1", "9", "-", ".", ".", "_", " ", "/", ":", "\"", ")", "]", "\t", "\x1f",
        "http://", "HTTPS://", "co", "com", "\xC3\xA9", "\xCC\x81", "\xE2\x80\x8B", "\xD9\xA1", "\xE6\x97\xA5",
        "\xC2\xA0", "\xE2\x80\xA8", "\xC2\x85", "\xF0\x9F\x91\x8D", "\xE2\x80\x8D", "\xC5\xBF", "h",
        "t", "p", "s", "ht", "\xEF\xBC\x91",
    };
    // The fixed seed gives the same sequence of numbers on every run, so a failure can be
    // repeated.
    std::mt19937 random(20240917);
    // The dot is listed twice among the pieces and so is drawn twice as often, which makes domains
    // and addresses more likely to form.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i)
            text += pieces[piece(random)];
        for (const auto& pattern : kPatterns)
            ASSERT_EQ(ours(pattern.find, text), icuReference(pattern.icuPattern, pattern.icuFlags, text))
                << pattern.name << " on: " << text;
    }
}

TEST(ScanPatterns, StayLinearOnTextsThatMakeABacktrackingEngineQuadratic)
{
    // Each string grows to 8 MiB. No time is measured: a finder that rescanned the rest of the
    // text from every position would need tens of trillions of steps and simply not finish in
    // reasonable time.
    std::string letters;
    std::string digits;
    for (std::size_t i = 0; i < 4 * 1024 * 1024; ++i) {
        letters += "a.";
        digits += "1.";
    }
    // Single letters never end in a two-letter top-level label: nothing matches.
    EXPECT_TRUE(ours(ScanPatterns::forEachDomain, letters).empty());
    EXPECT_TRUE(ours(ScanPatterns::forEachIPv4, letters).empty());
    // "1.1.1.1" then a dot: every fourth dot ends a match, and the next begins after it.
    auto addresses = ours(ScanPatterns::forEachIPv4, digits);
    // Four of the 4,194,304 "1." pairs go into each address, which gives 1,048,576 matches that do
    // not overlap.
    EXPECT_EQ(addresses.size(), 1024u * 1024u);
    EXPECT_EQ(addresses.front(), "1.1.1.1");
    EXPECT_EQ(addresses.back(), "1.1.1.1");
    // The last label of a domain must be letters, so digits alone never match.
    EXPECT_TRUE(ours(ScanPatterns::forEachDomain, digits).empty());
}

} // namespace
} // namespace sorvanite
