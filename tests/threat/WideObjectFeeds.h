#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace sorvanite::test {

// A bundle of one indicator object whose pattern holds many domain values ("d0.io", "d1.io", ...)
// beside one long text, its description or its name: a small feed of many indicators that all
// carry that text.
struct WideObjectFeed {
    const char* name; // for the test's name
    std::size_t values;
    bool comparisons; // values compared one by one ("= ... OR ..."), else listed with IN
    std::size_t longTextBytes;
    bool longName; // the long text is the name, else the description

    // The same shape with fewer values.
    WideObjectFeed withValues(std::size_t count) const
    {
        WideObjectFeed feed = *this;
        feed.values = count;
        return feed;
    }

    std::string text() const
    {
        std::string pattern = comparisons ? "[" : "[domain-name:value IN (";
        for (std::size_t i = 0; i < values; ++i) {
            std::string value = "'d" + std::to_string(i) + ".io'";
            if (comparisons)
                pattern += (i ? " OR " : "") + std::string("domain-name:value = ") + value;
            else
                pattern += (i ? "," : "") + value;
        }
        pattern += comparisons ? "]" : ")]";
        std::string longText(longTextBytes, 'x');
        return std::string(R"({"type":"bundle","objects":[{"type":"indicator","pattern_type":"stix",)")
            + R"("name":")" + (longName ? longText : "Wide") + R"(","description":")" + (longName ? "Wide" : longText)
            + R"(","pattern":")" + pattern + R"("}]})";
    }
};

// How many times its text the reading of a feed may raise the peak resident size, the text
// counted in: ten, as for any feed. Under AddressSanitizer freed blocks wait in quarantine instead
// of being used again, so the rise counts every block the reading allocated, not only those alive
// at once (the JSON lexer alone grows two buffers, each to the size of the longest string, a
// doubling at a time): twenty there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kReadingPeakTimesText = 20;
#else
constexpr std::size_t kReadingPeakTimesText = 10;
#endif

// Names the feed in the test's output.
inline void PrintTo(const WideObjectFeed& feed, std::ostream* out)
{
    *out << feed.name;
}

// The feeds that once cost their values times their long text.
inline const std::vector<WideObjectFeed>& wideObjectFeeds()
{
    static const std::vector<WideObjectFeed> feeds{
        {"ThousandListedValuesAndA100KBDescription", 1'000, false, 100 * 1024, false},
        {"ThreeThousandListedValuesAndA100KBDescription", 3'000, false, 100 * 1024, false},
        {"ThreeThousandComparisonsAndA100KBName", 3'000, true, 100 * 1024, true},
        {"TwentyThousandListedValuesAndA1MBDescription", 20'000, false, 1024 * 1024, false},
    };
    return feeds;
}

} // namespace sorvanite::test
