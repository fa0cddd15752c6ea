#include "base/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace sorvanite {
namespace {

// U+FFFD REPLACEMENT CHARACTER.
#define FFFD "\xef\xbf\xbd"

std::string shown(std::string_view text)
{
    return testing::PrintToString(std::string(text));
}

struct TextCase {
    std::string input;
    std::string_view expected;
};

TEST(UnicodeText, TrimmedRemovesWhiteSpaceAtBothEndsOnly)
{
    const TextCase cases[] = {
        {"", ""},
        {"hello", "hello"},
        {"  hello  ", "hello"},
        {"\t\n hello\r\n", "hello"},
        {"\v\fhello\f\v", "hello"},
        {" a  b\tc\n", "a  b\tc"},                                  // interior blanks kept
        {"\xc2\x85hello\xc2\x85", "hello"},                          // U+0085 NEXT LINE
        {"\xc2\xa0hello\xc2\xa0", "hello"},                          // U+00A0 NO-BREAK SPACE
        {"\xe2\x80\xa8hello\xe2\x80\xa9", "hello"},                  // U+2028, U+2029
        {"\xe3\x80\x80hello\xe3\x80\x80", "hello"},                  // U+3000 IDEOGRAPHIC SPACE
        {"\xe1\x9a\x80\xe2\x80\x83\xe2\x80\xafhello\xe2\x81\x9f", "hello"}, // U+1680, U+2003, U+202F, U+205F
        {"\xe3\x80\x80 a\xc2\xa0" "b \xc2\xa0", "a\xc2\xa0" "b"},    // interior no-break space kept
        // Not White_Space: zero-width space U+200B, byte order mark U+FEFF, U+180E, U+001C.
        {"\xe2\x80\x8bhello\xe2\x80\x8b", "\xe2\x80\x8bhello\xe2\x80\x8b"},
        {" \xe2\x80\x8b ", "\xe2\x80\x8b"},
        {"\xef\xbb\xbfhello", "\xef\xbb\xbfhello"},
        {"\xe1\xa0\x8e" "a", "\xe1\xa0\x8e" "a"},
        {"\x1c" "a\x1f", "\x1c" "a\x1f"},
        {std::string(" \0 ", 3), std::string_view("\0", 1)},
        // All blank.
        {" ", ""},
        {" \t\r\n\xc2\x85\xc2\xa0\xe2\x80\xa8\xe2\x80\xa9\xe3\x80\x80", ""},
        // Ill-formed bytes are not white space and stay as they are.
        {" \xff ", "\xff"},
        {"\xe3\x80 a", "\xe3\x80 a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnicodeText::trimmed(c.input), c.expected) << shown(c.input);
        std::string_view slice = UnicodeText::trimmedView(c.input);
        EXPECT_EQ(slice, c.expected) << shown(c.input);
        EXPECT_TRUE(slice.empty() || (slice.data() >= c.input.data() && slice.data() + slice.size() <= c.input.data() + c.input.size()))
            << "a slice of the input: " << shown(c.input);
        EXPECT_EQ(UnicodeText::isBlank(c.input), c.expected.empty()) << shown(c.input);
    }
}

TEST(UnicodeText, LowercasedUsesFullMappingsWithoutTheLocale)
{
    const TextCase cases[] = {
        {"", ""},
        {"HELLO World 123 !?", "hello world 123 !?"},
        {"\xc3\x84\xc3\x96\xc3\x9c", "\xc3\xa4\xc3\xb6\xc3\xbc"},            // ÄÖÜ → äöü
        {"I", "i"},                                                            // never dotless ı
        {"\xc4\xb0", "i\xcc\x87"},                                             // İ → i + U+0307
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"}, // ΟΔΟΣ → οδος with final ς
        {"\xe1\xba\x9e", "\xc3\x9f"},                                          // ẞ → ß
        {"\xd0\x9c\xd0\x9e\xd0\xa1\xd0\x9a\xd0\x92\xd0\x90", "\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"}, // МОСКВА
        {"\xef\xbc\xa1", "\xef\xbd\x81"},                                      // full-width Ａ → ａ
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                              // 𐐀 → 𐐨 (outside the BMP)
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},              // no case
        {std::string("A\0B", 3), std::string_view("a\0b", 3)},
        {"A\xff" "B", "a" FFFD "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeText::lowercased(c.input), c.expected) << shown(c.input);
}

struct GraphemeCase {
    std::string_view text;
    std::size_t count;
};

const GraphemeCase graphemeCases[] = {
    {"", 0},
    {"abc", 3},
    {"e\xcc\x81", 1},                                       // e + combining acute
    {"a\xcc\x88\xcc\x81\xcc\xa3z", 2},                      // several combining marks
    {"\xc3\xa9", 1},                                        // precomposed é
    {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 1}, // 👩‍👩‍👧
    {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 1},                // 👍🏽 with a skin tone
    {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 1},                // 🇫🇷
    {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 2}, // 🇫🇷🇩🇪
    {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xa9", 2}, // a flag and a lone regional indicator
    {"1\xef\xb8\x8f\xe2\x83\xa3", 1},                       // keycap 1️⃣
    {"\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8", 1},            // Hangul jamo L V T
    {"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", 3},            // 한국어
    {"\r\n", 1},
    {"\n\r", 2},
    {"a\xff" "b", 3},                                        // the replacement counts as one
    {"\xc0\xaf", 2},
};

TEST(UnicodeText, GraphemeCountCountsExtendedClusters)
{
    for (auto [text, count] : graphemeCases)
        EXPECT_EQ(UnicodeText::graphemeCount(text), count) << shown(text);
}

TEST(UnicodeText, GraphemePrefixTakesWholeClusters)
{
    struct {
        std::string_view text;
        std::size_t count;
        std::string_view prefix;
    } const cases[] = {
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 10, "abc"},
        {"", 3, ""},
        {"e\xcc\x81x", 1, "e\xcc\x81"},
        {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7" "ab", 1,
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
        {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7" "ab", 2,
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7" "a"},
        {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 1, "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"},
        {"\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8\xe1\x84\x80", 1, "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8"},
        {"a\r\nb", 2, "a\r\n"},
        {"ab\xcc\x81" "c", 2, "ab\xcc\x81"},
        {"ab\r", 2, "ab"},
        {"\r\n", 1, "\r\n"},
        {"a\xff" "b", 2, "a" FFFD},
        {"a\xe2\x82", 5, "a" FFFD},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeText::graphemePrefix(c.text, c.count), c.prefix) << shown(c.text) << " " << c.count;
}

TEST(UnicodeText, EveryGraphemePrefixIsAValidPrefixWithTheRightCount)
{
    for (auto [text, count] : graphemeCases) {
        std::string valid = UnicodeText::toValidUtf8(text);
        std::size_t previousSize = 0;
        for (std::size_t n = 0; n <= count + 1; ++n) {
            std::string prefix = UnicodeText::graphemePrefix(text, n);
            EXPECT_TRUE(valid.starts_with(prefix)) << shown(text) << " " << n;
            EXPECT_TRUE(UnicodeText::isValidUtf8(prefix)) << shown(text) << " " << n;
            EXPECT_EQ(UnicodeText::graphemeCount(prefix), std::min(n, count)) << shown(text) << " " << n;
            EXPECT_GE(prefix.size(), previousSize);
            previousSize = prefix.size();
        }
        EXPECT_EQ(UnicodeText::graphemePrefix(text, count), valid) << shown(text);
    }
}

struct Utf8Case {
    const char* name;
    std::string_view input;
    std::string_view valid;
};

class UnicodeTextUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(UnicodeTextUtf8, ReplacesEachMaximalSubpartWithOneReplacementCharacter)
{
    const auto& c = GetParam();
    EXPECT_EQ(UnicodeText::toValidUtf8(c.input), c.valid) << shown(c.input);
    EXPECT_EQ(UnicodeText::isValidUtf8(c.input), c.input == c.valid) << shown(c.input);
    EXPECT_TRUE(UnicodeText::isValidUtf8(UnicodeText::toValidUtf8(c.input)));
}

INSTANTIATE_TEST_SUITE_P(
    WellFormed, UnicodeTextUtf8,
    testing::Values(Utf8Case{"Empty", "", ""}, Utf8Case{"Ascii", "hello", "hello"},
                    Utf8Case{"Nul", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
                    Utf8Case{"TwoThreeFourBytes", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"},
                    Utf8Case{"Boundaries", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
                             "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
                    Utf8Case{"ReplacementCharacterItself", FFFD, FFFD}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    IllFormed, UnicodeTextUtf8,
    testing::Values(
        Utf8Case{"LoneContinuation", "\x80", FFFD},
        Utf8Case{"ContinuationBetweenLetters", "a\xbf" "b", "a" FFFD "b"},
        Utf8Case{"TwoContinuations", "\x80\xbf", FFFD FFFD},
        Utf8Case{"OverlongSlash", "\xc0\xaf", FFFD FFFD},
        Utf8Case{"OverlongC1", "\xc1\xbf", FFFD FFFD},
        Utf8Case{"OverlongThreeBytes", "\xe0\x80\xaf", FFFD FFFD FFFD},
        Utf8Case{"OverlongFourBytes", "\xf0\x80\x80\xaf", FFFD FFFD FFFD FFFD},
        Utf8Case{"Surrogate", "\xed\xa0\x80", FFFD FFFD FFFD},
        Utf8Case{"LastSurrogate", "\xed\xbf\xbf", FFFD FFFD FFFD},
        Utf8Case{"AboveMaximum", "\xf4\x90\x80\x80", FFFD FFFD FFFD FFFD},
        Utf8Case{"TruncatedFourBytesAtEnd", "\xf0\x9f\x98", FFFD},
        Utf8Case{"TruncatedFourBytesBeforeLetter", "\xf0\x9f\x98x", FFFD "x"},
        Utf8Case{"TruncatedThreeBytes", "\xe2\x82" "A", FFFD "A"},
        Utf8Case{"TruncatedTwoBytes", "\xc3", FFFD},
        Utf8Case{"LeadBeforeLead", "\xc3\xc3\xa9", FFFD "\xc3\xa9"},
        Utf8Case{"F5", "\xf5", FFFD},
        Utf8Case{"F5WithContinuations", "\xf5\x80\x80\x80", FFFD FFFD FFFD FFFD},
        Utf8Case{"FiveByteForm", "\xf8\x88\x80\x80\x80", FFFD FFFD FFFD FFFD FFFD},
        Utf8Case{"FE", "\xfe", FFFD},
        Utf8Case{"FF", "a\xff", "a" FFFD},
        // The examples the Unicode Standard gives for U+FFFD substitution (section 3.9).
        Utf8Case{"StandardMixed", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
                 "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
        Utf8Case{"StandardNonShortest", "\xc0\xaf\xe0\x80\xbf\xf0\x81\x82\x41",
                 FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD "A"},
        Utf8Case{"StandardSurrogates", "\xed\xa0\x80\xed\xbf\xbf\xed\xaf\x41",
                 FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD "A"},
        Utf8Case{"StandardOtherIllFormed", "\xf4\x91\x92\x93\xff\x41\x80\xbf\x42",
                 FFFD FFFD FFFD FFFD FFFD "A" FFFD FFFD "B"},
        Utf8Case{"StandardTruncated", "\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41", FFFD FFFD FFFD FFFD "A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnicodeText, EveryByteFromF5ToFFIsOneReplacementCharacter)
{
    for (int byte = 0xF5; byte <= 0xFF; ++byte) {
        std::string text = {'<', static_cast<char>(byte), '>'};
        EXPECT_FALSE(UnicodeText::isValidUtf8(text)) << byte;
        EXPECT_EQ(UnicodeText::toValidUtf8(text), "<" FFFD ">") << byte;
    }
}

TEST(UnicodeText, SplitAtWhiteSpaceEndsAPieceAtEveryWhiteSpaceCharacter)
{
    using Pieces = std::vector<std::string_view>;
    struct {
        std::string_view text;
        std::size_t maximum;
        Pieces pieces;
    } const cases[] = {
        {"", 10, {""}},
        {"a", 10, {"a"}},
        {"a b", 10, {"a", "b"}},
        {"a  b", 10, {"a", "", "b"}},
        {" a\n", 10, {"", "a", ""}},
        {"a\xc2\xa0" "b\xe3\x80\x80" "c", 10, {"a", "b", "c"}}, // U+00A0, U+3000
        {"a\xe2\x80\x8b" "b", 10, {"a\xe2\x80\x8b" "b"}},       // U+200B is no white space
        {"a b c d", 2, {"a", "b"}},
        {"a b", 0, {}},
        {"a\xff b", 10, {"a\xff", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeText::splitAtWhiteSpace(c.text, c.maximum), c.pieces) << shown(c.text) << " " << c.maximum;
}

TEST(UnicodeText, GraphemeSuffixTakesWholeClustersFromTheEnd)
{
    struct {
        std::string_view text;
        std::size_t count;
        std::string_view suffix;
    } const cases[] = {
        {"abc", 0, ""},
        {"abc", 2, "bc"},
        {"abc", 10, "abc"},
        {"", 3, ""},
        {"xe\xcc\x81", 1, "e\xcc\x81"},
        {"ab\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 1,
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
        {"a\r\nb", 2, "\r\nb"},
        {"a\xff" "b", 2, FFFD "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeText::graphemeSuffix(c.text, c.count), c.suffix) << shown(c.text) << " " << c.count;
    for (auto [text, count] : graphemeCases) {
        std::string valid = UnicodeText::toValidUtf8(text);
        for (std::size_t n = 0; n <= count; ++n) {
            EXPECT_EQ(UnicodeText::graphemePrefix(text, count - n) + UnicodeText::graphemeSuffix(text, n), valid)
                << shown(text) << " " << n;
        }
    }
}

// Texts past 2 GiB: code points are read at their true offsets (no narrowing to 32 bits), and
// what would go through ICU's 32-bit indexes is refused instead of read wrongly.
TEST(UnicodeText, TextsOfTwoGibibytesAndMore)
{
    std::string text(UnicodeText::maximumICUTextSize + 8, 'a');
    text += "\xC3x"; // a lead byte without its trail byte, past the 2 GiB mark
    EXPECT_FALSE(UnicodeText::isValidUtf8(text));
    EXPECT_THROW(UnicodeText::graphemeCount(text), std::length_error);
    EXPECT_THROW(UnicodeText::graphemePrefix(text, 3), std::length_error);
    EXPECT_THROW(UnicodeText::graphemeSuffix(text, 3), std::length_error);
    EXPECT_THROW(UnicodeText::lowercased(text), std::length_error);
}

} // namespace
} // namespace sorvanite
