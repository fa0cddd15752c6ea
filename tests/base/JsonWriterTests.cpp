/*
 * Compares the exact text JsonWriter produces from nlohmann values in two styles: a compact one
 * that keeps the value's own member order, and an indented one that sorts keys. The earlier tests
 * pin down layout, key order, string escaping and number text. The later ones use plain write() as
 * their yardstick for bounded and streamed writing, so a failure there can start in the basic
 * writer. Overwriting a placeholder also leans on the exact compact layout. The tests share no
 * mutable state, and the string cases run through one parameterized body.
 */
#include "base/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace sorvanite {
namespace {

using JsonWriter::Style;
using nlohmann::json;
using nlohmann::ordered_json;

// U+FFFD REPLACEMENT CHARACTER.
#define FFFD_UTF8 "\xef\xbf\xbd"

TEST(JsonWriter, CompactKeepsTheInsertionOrderOfOrderedJson)
{
    ordered_json record;
    // Keys go in unsorted at both depths (zeta, alpha, mid, then y before x), so a writer that
    // sorted either object would change the text.
    record["zeta"] = 1;
    record["alpha"] = "two";
    record["mid"] = ordered_json::array({true, false, nullptr});
    record["nested"]["y"] = 1;
    record["nested"]["x"] = ordered_json::object();
    EXPECT_EQ(JsonWriter::write(record, Style::compact),
              R"({"zeta":1,"alpha":"two","mid":[true,false,null],"nested":{"y":1,"x":{}}})");
}

TEST(JsonWriter, WritesEmptyContainersAndScalarsInBothStyles)
{
    // One value with its text in either style. Empty containers stay closed as {} or [] even when
    // indented, but as elements of an outer array they still take a line of their own.
    struct {
        ordered_json value;
        std::string_view compact;
        std::string_view pretty;
    } const cases[] = {
        {ordered_json::object(), "{}", "{}"},
        {ordered_json::array(), "[]", "[]"},
        {ordered_json::array({ordered_json::array(), ordered_json::object()}), "[[],{}]", "[\n  [],\n  {}\n]"},
        {nullptr, "null", "null"},
        {true, "true", "true"},
        {"text", R"("text")", R"("text")"},
        {-42, "-42", "-42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonWriter::write(c.value, Style::compact), c.compact);
        EXPECT_EQ(JsonWriter::write(c.value, Style::prettySorted), c.pretty);
    }
}

TEST(JsonWriter, PrettySortedIndentsByDepthWithOneMemberPerLine)
{
    ordered_json record;
    // d goes in before c, so the expected text also proves that sorting reaches objects nested
    // inside arrays and not just the root.
    record["b"] = ordered_json::array({1, ordered_json{{"d", ordered_json::array()}, {"c", "x"}}, ordered_json::object()});
    record["e"] = ordered_json{{"f", nullptr}};
    record["a"] = 1;
    record["g"] = ordered_json::array({ordered_json::array({1, 2}), ordered_json::array()});
    // The literal starts right after the opening parenthesis and ends at the last brace, so the
    // expected text has no line break before or after the document.
    const std::string_view expected = R"({
  "a" : 1,
  "b" : [
    1,
    {
      "c" : "x",
      "d" : []
    },
    {}
  ],
  "e" : {
    "f" : null
  },
  "g" : [
    [
      1,
      2
    ],
    []
  ]
})";
    EXPECT_EQ(JsonWriter::write(record, Style::prettySorted), expected);
    // The unordered type gives the same text.
    EXPECT_EQ(JsonWriter::write(json::parse(JsonWriter::write(record, Style::compact)), Style::prettySorted), expected);
}

TEST(JsonWriter, PrettySortedWritesATopLevelArray)
{
    // The root array sits at depth 0, so its elements are indented by two spaces and the member of
    // the inner object by four.
    EXPECT_EQ(JsonWriter::write(ordered_json::array({"a", ordered_json{{"k", false}}}), Style::prettySorted),
              "[\n  \"a\",\n  {\n    \"k\" : false\n  }\n]");
}

TEST(JsonWriter, PrettySortedOrdersKeysByTheirUtf8Bytes)
{
    ordered_json record;
    // The two non-ASCII keys catch a comparison on signed chars: 0xC3 and 0xF0 would then be
    // negative and sort ahead of "1". The keys "a", "a b" and "aa" check that a prefix comes first
    // and that a space (0x20) sorts before a letter (0x61).
    for (const char* key : {"\xc3\xa9", "b", "aa", "a", "_", "B", "1", "\xf0\x9f\x98\x80", "", "a b"})
        record[key] = 0;
    // "" < "1" (0x31) < "B" (0x42) < "_" (0x5F) < "a" < "a b" < "aa" < "b" < "é" (0xC3) < "😀" (0xF0)
    EXPECT_EQ(JsonWriter::write(record, Style::prettySorted),
              "{\n  \"\" : 0,\n  \"1\" : 0,\n  \"B\" : 0,\n  \"_\" : 0,\n  \"a\" : 0,\n  \"a b\" : 0,\n"
              "  \"aa\" : 0,\n  \"b\" : 0,\n  \"\xc3\xa9\" : 0,\n  \"\xf0\x9f\x98\x80\" : 0\n}");
}

TEST(JsonWriter, PrettySortedOrdersKeysByTheBytesItWrites)
{
    // "\xc0" is written as U+FFFD (EF BF BD), which sorts after "é" (C3 A9) although C0 < C3.
    ordered_json record;
    for (const char* key : {"\xc0", "\xc3\xa9", "z"})
        record[key] = 0;
    // The expected order follows the first written bytes 7A, C3, EF. Sorting by the stored bytes
    // 7A, C0, C3 would put the replaced key in the middle instead.
    EXPECT_EQ(JsonWriter::write(record, Style::prettySorted),
              "{\n  \"z\" : 0,\n  \"\xc3\xa9\" : 0,\n  \"" FFFD_UTF8 "\" : 0\n}");
}

// One string and its expected form without the surrounding quotes. raw is a std::string so that it
// can hold a NUL byte, and name becomes part of the test's name, so it must be unique and free of
// spaces and punctuation.
struct StringCase {
    const char* name;
    std::string raw;
    std::string_view written;
};

class JsonWriterString : public testing::TestWithParam<StringCase> {};

// Runs the same string through three paths, as a compact value, a compact key and a sorted key,
// since keys must be escaped and repaired exactly as values are.
TEST_P(JsonWriterString, EscapesAsValueAndAsKey)
{
    const auto& c = GetParam();
    EXPECT_EQ(JsonWriter::write(ordered_json(c.raw), Style::compact), "\"" + std::string(c.written) + "\"");
    ordered_json object;
    object[c.raw] = 1;
    EXPECT_EQ(JsonWriter::write(object, Style::compact), "{\"" + std::string(c.written) + "\":1}");
    EXPECT_EQ(JsonWriter::write(object, Style::prettySorted), "{\n  \"" + std::string(c.written) + "\" : 1\n}");
}

// Malformed UTF-8 gives one U+FFFD per broken piece, not per string. E2 82 is a valid beginning
// cut short, so the two bytes become one replacement and the slash after them is escaped as usual.
// C0 can never begin a character, so C0 AF gives two; ED may not be followed by A0, so ED A0 80
// gives three. "a\xff" is split from "b" because a hex escape would take the b as another digit,
// and the Nul case passes its length because a plain literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Escapes, JsonWriterString,
    testing::Values(
        StringCase{"Plain", "plain text", "plain text"},
        StringCase{"Slash", "https://example.org/a/b", R"(https:\/\/example.org\/a\/b)"},
        StringCase{"Quote", "say \"hi\"", R"(say \"hi\")"},
        StringCase{"Backslash", "C:\\dir\\", R"(C:\\dir\\)"},
        StringCase{"ShortEscapes", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
        StringCase{"Nul", std::string("a\0b", 3), R"(a\u0000b)"},
        StringCase{"OtherControls", "\x01\x1b\x1f", R"(\u0001\u001b\u001f)"},
        StringCase{"DeleteKept", "\x7f", "\x7f"},
        StringCase{"NonAsciiKept", "gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
                   "gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        StringCase{"LineSeparatorKept", "\xe2\x80\xa8\xe2\x80\xa9", "\xe2\x80\xa8\xe2\x80\xa9"},
        StringCase{"InvalidByte", "a\xff" "b", "a\xef\xbf\xbd" "b"},
        StringCase{"LoneContinuation", "\x80", "\xef\xbf\xbd"},
        StringCase{"Overlong", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        StringCase{"TruncatedThenSlash", "\xe2\x82/", "\xef\xbf\xbd\\/"},
        StringCase{"Surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
    double value;
    std::string_view text;
};

TEST(JsonWriter, WritesDoublesInTheirShortestRoundTripForm)
{
    // Fixed notation is used unless the exponent form is shorter: 100 beats 1e+02, while 1e+16
    // beats seventeen digits. Exponents have at least two digits, hence 1e-07. A whole double gets
    // no ".0", and negative zero keeps its sign.
    const NumberCase cases[] = {
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1e-7, "1e-07"},
        {-2.25, "-2.25"},
        {100.0, "100"},
        {123.456, "123.456"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e16, "1e+16"},
        {1e21, "1e+21"},
        {9007199254740992.0, "9007199254740992"},
        {-0.0, "-0"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
    };
    for (auto [value, text] : cases) {
        EXPECT_EQ(JsonWriter::write(ordered_json(value), Style::compact), text);
        EXPECT_EQ(JsonWriter::write(ordered_json{{"n", value}}, Style::prettySorted),
                  "{\n  \"n\" : " + std::string(text) + "\n}");
    }
}

TEST(JsonWriter, DoublesParseBackToTheSameBits)
{
    // Includes values that need 17 significant digits, such as 0.1 + 0.2, and both ends of the
    // range, where a fixed, smaller precision would come back as a neighbouring double.
    const double values[] = {0.1, 0.2, 0.1 + 0.2, 1.0 / 3.0, 3.141592653589793, 2.718281828459045, 1e-7, 6.02214076e23,
                             5e-324, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::epsilon(), 0.30000000000000004, 123456.789, -98.7654321};
    for (double value : values) {
        auto text = JsonWriter::write(ordered_json::array({value}), Style::compact);
        double back = json::parse(text).at(0).get<double>();
        // Compares the representation rather than using ==, so a difference in any bit counts.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

TEST(JsonWriter, WritesIntegersExactly)
{
    // The 64-bit limits show that integers do not pass through double: the int64 maximum would
    // round up to 9223372036854775808 there. The uint64 maximum also needs the unsigned path, as
    // it does not fit in int64.
    struct {
        ordered_json value;
        std::string_view text;
    } const cases[] = {
        {0, "0"},
        {-1, "-1"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {65535u, "65535"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonWriter::write(c.value, Style::compact), c.text);
}

// JSON has no notation for NaN or infinity, and nlohmann's own dump() would write null. Here the
// write must throw in both styles, whether the number is the root, lies deep inside after other
// output, or belongs to the sorted json type.
TEST(JsonWriter, RefusesNumbersThatAreNotFinite)
{
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double value : values) {
        for (auto style : {Style::compact, Style::prettySorted}) {
            EXPECT_THROW(JsonWriter::write(ordered_json(value), style), JsonWriter::EncodingError);
            EXPECT_THROW(JsonWriter::write(ordered_json{{"a", 1}, {"deep", {{"list", {1, value}}}}}, style),
                         JsonWriter::EncodingError);
            EXPECT_THROW(JsonWriter::write(json{{"a", value}}, style), JsonWriter::EncodingError);
        }
    }
}

// A secret is written over the placeholder only where the compact text of its object holds it as
// the first member's value; any other layout leaves the text as it was.
TEST(JsonWriter, OverwritesALeadingPlaceholderOnlyWhereItStands)
{
    // Both members hold the same placeholder, so the expected text also shows that the second one
    // stays untouched.
    auto record = [](std::string_view first, std::string_view second) {
        ordered_json object;
        object[std::string(first)] = "AAAAAAAA";
        object[std::string(second)] = "AAAAAAAA";
        return object;
    };
    std::string text = JsonWriter::write(record("seed", "other"), Style::compact);
    // Remembers the buffer's address; finding it unchanged after the call shows that the string
    // was not rebuilt or reallocated.
    std::string::const_pointer storage = text.data();
    ASSERT_TRUE(JsonWriter::overwriteLeadingPlaceholder(text, "seed", "AAAAAAAA", "c2Vj/+0="));
    // The slash in the secret goes in bare, although write() would emit it as \/. The escaped form
    // would be longer than the eight characters available, and JSON accepts either, as the parse
    // below confirms.
    EXPECT_EQ(text, R"({"seed":"c2Vj/+0=","other":"AAAAAAAA"})");
    EXPECT_EQ(text.data(), storage) << "written in place";
    EXPECT_EQ(json::parse(text)["seed"], "c2Vj/+0=");

    struct Case {
        const char* name;
        std::string text;
        std::string_view placeholder;
        std::string_view secret;
    };
    // Each row spoils one condition. In the longer and shorter placeholder rows the secret has the
    // placeholder's own length (9 and 7), so the refusal must come from comparing with the text:
    // after seven A's stands another A, not the closing quote. "seeds" shows that a key merely
    // beginning with "seed" does not match. The quote and control character rows keep the length
    // at 8, so it is the character itself that is refused.
    const Case refused[] = {
        {"member not first", JsonWriter::write(record("other", "seed"), Style::compact), "AAAAAAAA", "c2Vj/+0="},
        {"pretty layout", JsonWriter::write(record("seed", "other"), Style::prettySorted), "AAAAAAAA", "c2Vj/+0="},
        {"another key", JsonWriter::write(record("seeds", "other"), Style::compact), "AAAAAAAA", "c2Vj/+0="},
        {"placeholder longer than written", JsonWriter::write(record("seed", "other"), Style::compact), "AAAAAAAAA",
         "c2Vj/+0=Z"},
        {"placeholder shorter than written", JsonWriter::write(record("seed", "other"), Style::compact), "AAAAAAA",
         "c2Vj/+0"},
        {"secret of another length", JsonWriter::write(record("seed", "other"), Style::compact), "AAAAAAAA", "c2Vj"},
        {"secret that needs escaping", JsonWriter::write(record("seed", "other"), Style::compact), "AAAAAAAA",
         "c2Vj\"+0="},
        {"secret with a control character", JsonWriter::write(record("seed", "other"), Style::compact), "AAAAAAAA",
         "c2Vj\n+0="},
        {"not an object", R"(["seed","AAAAAAAA"])", "AAAAAAAA", "c2Vj/+0="},
        {"empty text", "", "AAAAAAAA", "c2Vj/+0="},
    };
    for (const auto& c : refused) {
        // The call edits its argument, so it gets a copy, and the comparison with the original
        // shows that a refusal changes nothing.
        std::string copy = c.text;
        EXPECT_FALSE(JsonWriter::overwriteLeadingPlaceholder(copy, "seed", c.placeholder, c.secret)) << c.name;
        EXPECT_EQ(copy, c.text) << c.name;
    }
}

// A bound at or beyond the text's size gives the text itself; below it, nothing, and the writing
// stops there instead of building the whole text first.
TEST(JsonWriter, WriteBoundedStopsAtItsBound)
{
    // The value of "a" is a single slash that is written as two bytes, so the bound has to count
    // written text. The compact form is 30 bytes long: bounds of 30 and 130 return it, 29 and 0
    // return nothing.
    json document = json::parse(R"({"b":[1,2,{"c":"d"}],"a":"\/"})");
    for (auto style : {Style::compact, Style::prettySorted}) {
        std::string whole = JsonWriter::write(document, style);
        EXPECT_EQ(JsonWriter::writeBounded(document, style, whole.size()), whole);
        EXPECT_EQ(JsonWriter::writeBounded(document, style, whole.size() + 100), whole);
        EXPECT_EQ(JsonWriter::writeBounded(document, style, whole.size() - 1), std::nullopt);
        EXPECT_EQ(JsonWriter::writeBounded(document, style, 0), std::nullopt);
    }
    // 100 levels deep, 100,000 values at the bottom: 25 MB pretty, refused after the first MiB.
    json deep = json::array();
    // At the bottom level each zero costs 200 spaces of indentation in the pretty style, so the
    // bound is passed after roughly five thousand of them.
    for (int i = 0; i < 100'000; ++i)
        deep.push_back(0);
    // The innermost array is level 1 and 99 wrappings bring it to 100. json::array() guarantees a
    // new level around the value, and the move avoids copying the 100,000 elements each time.
    for (int level = 0; level < 99; ++level)
        deep = json::array({std::move(deep)});
    EXPECT_EQ(JsonWriter::writeBounded(deep, Style::prettySorted, 1024 * 1024), std::nullopt);
    // The same value fits when compact: 100,000 zeros, 99,999 commas and 200 brackets make 200,199
    // bytes, well below 1,048,576.
    EXPECT_TRUE(JsonWriter::writeBounded(deep, Style::compact, 1024 * 1024));
    // A number that cannot be written is still an exception, not an empty result, so callers can
    // tell it from text that is too long.
    EXPECT_THROW(JsonWriter::writeBounded(json::array({NAN}), Style::compact, 100), JsonWriter::EncodingError);
}

// A streamed array gives the text of the whole value in both styles, wherever its member stands
// and whatever it held before; each element is asked for once, in order, only as it is written.
TEST(JsonWriter, AStreamedArrayWritesAsTheWholeValueWould)
{
    auto element = [](std::size_t i) {
        // z before a, a slash and an empty object make the element depend on key sorting, escaping
        // and indentation, so streamed elements must follow the same rules as ordinary ones.
        return ordered_json{{"z", i}, {"a", ordered_json::array({"/", ordered_json::object()})}};
    };
    // Zero elements must give a closed [], one must give no comma, and three need separators
    // between them.
    for (std::size_t count : {0, 1, 3}) {
        ordered_json whole;
        whole["m"] = "first";
        whole["list"] = ordered_json::array();
        for (std::size_t i = 0; i < count; ++i)
            whole["list"].push_back(element(i));
        whole["b"] = ordered_json{{"c", 1}};
        // Assigning to an existing key of an ordered_json keeps its position, so the outline has
        // the same member order as the whole value. The list stands between other members in both
        // styles: m, list, b as inserted and b, list, m when sorted.
        ordered_json outline = whole;
        outline["list"] = "anything";
        for (auto style : {Style::compact, Style::prettySorted}) {
            // Declared inside the style loop so that each write starts with an empty record; the
            // lambda holds it by reference, and a repeated, skipped or reordered request would
            // show in the comparison below.
            std::vector<std::size_t> asked;
            JsonWriter::StreamedArray list{count, [&](std::size_t i) {
                                               asked.push_back(i);
                                               return element(i);
                                           }};
            EXPECT_EQ(JsonWriter::write(outline, "list", list, style), JsonWriter::write(whole, style)) << count;
            std::vector<std::size_t> inOrder(count);
            std::iota(inOrder.begin(), inOrder.end(), std::size_t(0));
            EXPECT_EQ(asked, inOrder);
        }
    }
    // Its element cannot be encoded, which shows that errors in streamed elements reach the caller
    // like those in the outline.
    JsonWriter::StreamedArray one{1, [](std::size_t) { return ordered_json(NAN); }};
    EXPECT_THROW(JsonWriter::write(ordered_json{{"list", 0}}, "list", one, Style::compact), JsonWriter::EncodingError);
    // The named member must already exist in the outline, and the outline must be an object;
    // otherwise there is no place for the list, and the call throws instead of returning text
    // without it.
    EXPECT_THROW(JsonWriter::write(ordered_json{{"other", 0}}, "list", one, Style::compact), std::invalid_argument);
    EXPECT_THROW(JsonWriter::write(ordered_json::array({0}), "list", one, Style::compact), std::invalid_argument);
}

} // namespace
} // namespace sorvanite
