#include "assistant/GeminiAssistantClient.h"
#include "base/HttpError.h"
#include "base/JsonReader.h"
#include "base/UnicodeText.h"
#include "support/PeakResidentSize.h"
#include "threat/STIX2Parser.h"
#include "tunnel/QuantumVPNManager.h"

#include <gtest/gtest.h>

#include <functional>

namespace sorvanite {

// Lets failures name the kind.
[[maybe_unused]] static void PrintTo(JsonDecodingError::Kind kind, std::ostream* out)
{
    constexpr const char* names[] = {"syntax", "typeMismatch", "dataCorrupted", "keyNotFound"};
    *out << names[static_cast<int>(kind)];
}

namespace {

using JsonReader::Json;
using Kind = JsonDecodingError::Kind;

// The text of the JsonDecodingError that parseOrThrow throws for `text`.
std::string errorTextOf(std::string_view text)
{
    try {
        JsonReader::parseOrThrow(text);
    } catch (const JsonDecodingError& error) {
        return error.what();
    }
    return "read";
}

// Runs `read` and returns the kind of JsonDecodingError it threw, or no value when it returned.
std::optional<Kind> errorKindOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const JsonDecodingError& error) {
        return error.kind();
    }
    return std::nullopt;
}

template<typename T>
struct IntCase {
    std::string_view json;
    std::optional<T> value; // no value: refused
    Kind refusal = Kind::dataCorrupted;
};

template<typename T>
void checkIntCases(std::span<const IntCase<T>> cases, T min = std::numeric_limits<T>::min(),
                   T max = std::numeric_limits<T>::max())
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        Json value = Json::parse(c.json);
        if (c.value) {
            EXPECT_EQ(JsonReader::readInt<T>(value, min, max), *c.value);
        } else {
            EXPECT_EQ(errorKindOf([&] { JsonReader::readInt<T>(value, min, max); }), c.refusal);
        }
    }
}

TEST(JsonReader, ReadIntUint16AcceptsOnlyWholeNumbersInRange)
{
    static const IntCase<std::uint16_t> cases[] = {
        {"0", 0},
        {"65535", 65535},
        {"18.0", 18},
        {"1e2", 100},
        {"1E2", 100},
        {"2.5e1", 25},
        {"-0.0", 0},
        {"65535.0", 65535},
        {"70000", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"2.5", std::nullopt},
        {"1e5", std::nullopt},
        {"65535.5", std::nullopt},
        {"-1.0", std::nullopt},
        {"1e-1", std::nullopt},
        {"\"1\"", std::nullopt, Kind::typeMismatch},
        {"true", std::nullopt, Kind::typeMismatch},
        {"null", std::nullopt, Kind::typeMismatch},
        {"[1]", std::nullopt, Kind::typeMismatch},
        {"{\"a\":1}", std::nullopt, Kind::typeMismatch},
    };
    checkIntCases<std::uint16_t>(cases);
}

TEST(JsonReader, ReadIntInt64AcceptsItsLimitsAndNothingBeyond)
{
    static const IntCase<std::int64_t> cases[] = {
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-1", -1},
        {"9007199254740991.0", 9007199254740991},
        {"-9007199254740991.0", -9007199254740991},
        {"9223372036854775808", std::nullopt},   // 2^63
        {"18446744073709551615", std::nullopt},
        {"-9223372036854775809", std::nullopt},  // read by nlohmann as the double -2^63
        {"9.223372036854775808e18", std::nullopt},
        {"-9.223372036854775808e18", std::nullopt},
        {"18446744073709551616", std::nullopt},  // 2^64, read as a double
        {"9007199254740992.0", std::nullopt},    // a double that no longer names one whole number
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"0.5", std::nullopt},
    };
    checkIntCases<std::int64_t>(cases);
}

TEST(JsonReader, ReadIntUint64AcceptsItsWholeRange)
{
    static const IntCase<std::uint64_t> cases[] = {
        {"0", 0},
        {"9223372036854775808", 9223372036854775808u},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"1.8446744073709552e19", std::nullopt},
        {"-1", std::nullopt},
        {"-9223372036854775808", std::nullopt},
    };
    checkIntCases<std::uint64_t>(cases);
}

TEST(JsonReader, ReadIntInt8)
{
    static const IntCase<std::int8_t> cases[] = {
        {"-128", -128}, {"127", 127}, {"-128.0", -128}, {"128", std::nullopt}, {"-129", std::nullopt},
        {"255", std::nullopt}, {"1.28e2", std::nullopt},
    };
    checkIntCases<std::int8_t>(cases);
}

TEST(JsonReader, ReadIntHonoursAGivenRange)
{
    static const IntCase<int> port[] = {
        {"1", 1}, {"9050", 9050}, {"65535", 65535}, {"0", std::nullopt}, {"65536", std::nullopt},
        {"-9050", std::nullopt}, {"9.05e3", 9050}, {"7e4", std::nullopt},
    };
    checkIntCases<int>(port, 1, 65535);

    static const IntCase<std::uint64_t> top[] = {
        {"9223372036854775808", std::nullopt},
        {"9223372036854775809", 9223372036854775809u},
        {"9223372036854775810", 9223372036854775810u},
        {"9223372036854775811", std::nullopt},
        {"5", std::nullopt},
    };
    checkIntCases<std::uint64_t>(top, 9223372036854775809u, 9223372036854775810u);
}

TEST(JsonReader, ReadIntNamesThePathOfARefusedValue)
{
    try {
        JsonReader::readInt<std::uint16_t>(Json(70000), 0, 65535, "settings.torPort");
        FAIL() << "70000 was accepted";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        EXPECT_EQ(error.path(), "settings.torPort");
        EXPECT_TRUE(std::string_view(error.what()).starts_with("settings.torPort: ")) << error.what();
        EXPECT_NE(std::string_view(error.what()).find("70000"), std::string_view::npos) << error.what();
    }
    try {
        JsonReader::readInt<int>(Json("9050"));
        FAIL() << "a string was accepted";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        EXPECT_EQ(error.path(), "");
        EXPECT_EQ(std::string_view(error.what()), "expected an integer, found string");
    }
}

TEST(JsonReader, ScalarReadersRefuseEveryOtherJsonType)
{
    const std::string_view documents[] = {"null", "true", "false", "0", "1", "-2", "2.5", "\"\"", "\"true\"", "[]", "{}"};
    for (auto document : documents) {
        SCOPED_TRACE(std::string(document));
        Json value = Json::parse(document);
        if (value.is_boolean())
            EXPECT_EQ(JsonReader::readBool(value), value.get<bool>());
        else
            EXPECT_EQ(errorKindOf([&] { JsonReader::readBool(value, "flag"); }), Kind::typeMismatch);
        if (value.is_number())
            EXPECT_EQ(JsonReader::readDouble(value), value.get<double>());
        else
            EXPECT_EQ(errorKindOf([&] { JsonReader::readDouble(value, "ratio"); }), Kind::typeMismatch);
        if (value.is_string())
            EXPECT_EQ(JsonReader::readString(value), value.get<std::string>());
        else
            EXPECT_EQ(errorKindOf([&] { JsonReader::readString(value, "name"); }), Kind::typeMismatch);
    }
}

TEST(JsonReader, ReadStringArray)
{
    EXPECT_EQ(JsonReader::readStringArray(Json::parse(R"(["a", "", "b"])")), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(JsonReader::readStringArray(Json::parse("[]")).empty());

    struct {
        std::string_view json;
        std::string_view path;
    } const refused[] = {
        {R"(["a", 1])", "hosts[1]"},
        {R"([null])", "hosts[0]"},
        {R"(["a", "b", ["c"]])", "hosts[2]"},
        {R"("a")", "hosts"},
        {R"({"0": "a"})", "hosts"},
        {"null", "hosts"},
    };
    for (auto [json, path] : refused) {
        try {
            JsonReader::readStringArray(Json::parse(json), "hosts");
            ADD_FAILURE() << json << " was accepted";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::typeMismatch) << json;
            EXPECT_EQ(error.path(), path) << json;
        }
    }
}

TEST(JsonReader, ReadStringMap)
{
    EXPECT_EQ(JsonReader::readStringMap(Json::parse(R"({"b": "2", "a": "1", "": ""})")),
              (std::map<std::string, std::string>{{"", ""}, {"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(JsonReader::readStringMap(Json::parse("{}")).empty());

    struct {
        std::string_view json;
        std::string_view path;
    } const refused[] = {
        {R"({"a": "1", "b": 2})", "headers.b"},
        {R"({"a": null})", "headers.a"},
        {R"({"a": true})", "headers.a"},
        {R"({"a": {"b": "c"}})", "headers.a"},
        {R"(["a"])", "headers"},
        {R"("a")", "headers"},
    };
    for (auto [json, path] : refused) {
        try {
            JsonReader::readStringMap(Json::parse(json), "headers");
            ADD_FAILURE() << json << " was accepted";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::typeMismatch) << json;
            EXPECT_EQ(error.path(), path) << json;
        }
    }
    // At the top level a member's path is its key alone.
    try {
        JsonReader::readStringMap(Json::parse(R"({"key": 1})"));
        ADD_FAILURE();
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.path(), "key");
    }
}

TEST(JsonReader, OptionalAndRequiredMembersTreatNullAsAbsent)
{
    Json object = Json::parse(R"({"present": 1, "none": null, "no": false, "zero": 0, "empty": ""})");
    for (auto key : {"present", "no", "zero", "empty"}) {
        const Json* member = JsonReader::optionalMember(object, key);
        ASSERT_NE(member, nullptr) << key;
        EXPECT_EQ(member, &object.at(key));
        EXPECT_EQ(&JsonReader::requiredMember(object, key), &object.at(key));
    }
    struct {
        std::string_view key;
        std::string_view path;
        std::string_view fullPath;
    } const missing[] = {
        {"none", "", "none"},
        {"absent", "", "absent"},
        {"none", "settings", "settings.none"},
        {"absent", "vault.entries[2]", "vault.entries[2].absent"},
        {"Present", "", "Present"}, // keys are case-sensitive
    };
    for (auto [key, path, fullPath] : missing) {
        EXPECT_EQ(JsonReader::optionalMember(object, key), nullptr) << key;
        try {
            JsonReader::requiredMember(object, key, path);
            ADD_FAILURE() << key << " was found";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::keyNotFound);
            EXPECT_EQ(error.path(), fullPath);
        }
    }
    // A value that is not an object has no members.
    for (auto document : {"[1]", "\"present\"", "null", "3"})
        EXPECT_EQ(JsonReader::optionalMember(Json::parse(document), "present"), nullptr) << document;
}

TEST(JsonReader, MemberPathsJoinWithADot)
{
    EXPECT_EQ(JsonReader::memberPath("", "torPort"), "torPort");
    EXPECT_EQ(JsonReader::memberPath("settings", "torPort"), "settings.torPort");
    EXPECT_EQ(JsonReader::memberPath("notes[2]", "sealedBox"), "notes[2].sealedBox");
    EXPECT_EQ(JsonReader::memberPath("[0]", "id"), "[0].id");
    EXPECT_EQ(JsonReader::memberPath("a.b", ""), "a.b.");
}

TEST(JsonReader, RequireObject)
{
    EXPECT_NO_THROW(JsonReader::requireObject(Json::parse("{}")));
    for (auto document : {"[]", "null", "\"{}\"", "1", "true"}) {
        EXPECT_EQ(errorKindOf([&] { JsonReader::requireObject(Json::parse(document), "root"); }), Kind::typeMismatch)
            << document;
    }
}

TEST(JsonReader, ParseReadsWholeDocuments)
{
    const std::string_view valid[] = {
        "{}", "[]", "null", "0", "-1.5e3", "\"\"", " {\"a\" : [1, 2.5, \"x\", null, true]} \n",
        "\"gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80\"", R"("\u00e9\ud83d\ude00\/")",
    };
    for (auto text : valid) {
        EXPECT_TRUE(JsonReader::parse(text).has_value()) << text;
        EXPECT_NO_THROW(JsonReader::parseOrThrow(text)) << text;
    }
    EXPECT_EQ(JsonReader::parse(R"({"a":[1,"\/"]})"), Json::parse(R"({"a":[1,"/"]})"));
}

TEST(JsonReader, ParseRefusesInvalidJsonAndInvalidUtf8)
{
    const std::string_view invalid[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":}",
        "{\"a\" 1}",
        "{'a':1}",
        "{a:1}",
        "NaN",
        "Infinity",
        "-Infinity",
        "01",
        "1.",
        ".5",
        "+1",
        "0x10",
        "1 2",
        "{} x",
        "tru",
        "// comment\n1",
        "\"tab\there\"",
        "\"\\x41\"",
        "\"\\ud800\"",          // lone surrogate escape
        "\"\xff\"",             // invalid UTF-8 inside a string
        "\"\xc0\xaf\"",         // overlong
        "\"\xed\xa0\x80\"",     // encoded surrogate
        "\"\xf0\x9f\x98\"",     // truncated sequence
        "\"\x80\"",
        "[\"a\"]\xff",
        std::string_view("[1]\0", 4),       // NUL after a whole document
        std::string_view("[1]\0junk{", 9),
        std::string_view("\"a\0b\"", 5),
    };
    for (auto text : invalid) {
        auto shown = testing::PrintToString(std::string(text));
        EXPECT_FALSE(JsonReader::parse(text).has_value()) << shown;
        try {
            JsonReader::parseOrThrow(text);
            ADD_FAILURE() << shown << " was accepted";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::syntax) << shown;
            EXPECT_EQ(error.path(), "") << shown;
        }
    }
}

TEST(JsonReader, ParseRefusesNumbersBeyondADouble)
{
    for (std::string_view text : {"[1E400]", "{\"a\":-4E4985}", "1e99999"}) {
        EXPECT_FALSE(JsonReader::parse(text).has_value()) << text;
        try {
            JsonReader::parseOrThrow(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::dataCorrupted) << text;
        }
    }
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

// "[0,0,...,0]" with `count` zeros: count + 1 values.
std::string zeros(std::size_t count)
{
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "0" : ",0";
    return text + "]";
}

// Text beyond the depth or the value count is refused by the pass that builds nothing; text
// within them parses as before.
TEST(JsonReader, ParseBoundsDepthAndValueCount)
{
    constexpr JsonLimits small{4, 10};
    struct Case {
        std::string text;
        JsonLimits limits;
        std::optional<std::string> refusal; // no value: accepted
    } const cases[] = {
        {nested(128, "[", "", "]"), {}, std::nullopt},
        {nested(129, "[", "", "]"), {}, "JSON nests deeper than 128 levels"},
        {nested(127, "{\"a\":", "[]", "}"), {}, std::nullopt},
        {nested(128, "{\"a\":", "[]", "}"), {}, "JSON nests deeper than 128 levels"},
        {nested(64, "[{\"k\":", "[1]", "}]"), {}, "JSON nests deeper than 128 levels"},
        {nested(4, "[", "0", "]"), small, std::nullopt},
        {nested(5, "[", "0", "]"), small, "JSON nests deeper than 4 levels"},
        {zeros(9), small, std::nullopt},
        {zeros(10), small, "JSON holds more than 10 values"},
        {R"({"a":[1,2],"b":{"c":"d","e":null},"f":true})", small, std::nullopt},
        {R"({"a":[1,2],"b":{"c":"d","e":null},"f":true,"g":[[],[]]})", small, "JSON holds more than 10 values"},
        {zeros(999'999), {}, std::nullopt},
        {zeros(1'000'000), {}, "JSON holds more than 1000000 values"},
        // Cut short past the limit: the limit is what is reported, the text is never read to its end.
        {std::string(200, '['), {}, "JSON nests deeper than 128 levels"},
        {zeros(20).substr(0, 30), small, "JSON holds more than 10 values"},
    };
    for (const auto& c : cases) {
        auto shown = c.text.size() > 60 ? c.text.substr(0, 60) + "... (" + std::to_string(c.text.size()) + " bytes)" : c.text;
        EXPECT_EQ(JsonReader::parse(c.text, c.limits).has_value(), !c.refusal) << shown;
        try {
            Json value = JsonReader::parseOrThrow(c.text, c.limits);
            EXPECT_FALSE(c.refusal) << shown << " was accepted";
            EXPECT_EQ(value, Json::parse(c.text)) << shown;
        } catch (const JsonDecodingError& error) {
            ASSERT_TRUE(c.refusal) << shown << ": " << error.what();
            EXPECT_EQ(error.kind(), Kind::dataCorrupted) << shown;
            EXPECT_EQ(error.what(), *c.refusal) << shown;
        }
    }
}

// 8 MiB of "[" once cost 75 times its size as vectors, one per byte, before the missing end was
// noticed. Now the refusal comes at the 129th and the peak memory barely moves beyond the text.
TEST(JsonReader, EightMebibytesOfOpeningBracketsCostAlmostNothing)
{
    for (std::string_view open : {"[", "{\"\":"}) {
        std::string text;
        while (text.size() < 8 * 1024 * 1024)
            text += open;
        std::size_t before = test::peakResidentBytes();
        EXPECT_FALSE(JsonReader::parse(text));
        try {
            JsonReader::parseOrThrow(text);
            ADD_FAILURE() << open << " was accepted";
        } catch (const JsonDecodingError& error) {
            EXPECT_STREQ(error.what(), "JSON nests deeper than 128 levels");
        }
        EXPECT_LT(test::peakResidentBytes() - before, std::size_t(32) * 1024 * 1024) << open;
    }
}

TEST(JsonDecodingError, WhatNamesThePathFirst)
{
    struct {
        Kind kind;
        std::string path;
        std::string_view what;
    } const cases[] = {
        {Kind::keyNotFound, "torPort", "torPort: gone"},
        {Kind::typeMismatch, "indicators[3].type", "indicators[3].type: gone"},
        {Kind::syntax, "", "gone"},
    };
    for (const auto& c : cases) {
        JsonDecodingError error(c.kind, c.path, "gone");
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.path(), c.path);
        EXPECT_EQ(std::string_view(error.what()), c.what);
    }
}

// Every error text made from outside bytes is valid UTF-8, so that a screen can show it: the JSON
// reader quotes what it last read (a feed's, a reply's, a profile's raw bytes), curl's texts can
// quote a redirect's host or a certificate's name. A quote of a long token is cut.
TEST(ErrorTextsFromOutsideBytes, AreValidUtf8AndBoundedWhereverTheyAreMade)
{
    std::string longToken = "[\"" + std::string(100'000, 'a') + "\xFF\"]";
    struct {
        std::string_view name;
        std::function<std::string()> text;
    } const cases[] = {
        {"a raw byte in a string", [] { return errorTextOf("{\"a\":\"\xFF\"}"); }},
        {"a raw byte for a value", [] { return errorTextOf("\xFF"); }},
        {"a cut sequence", [] { return errorTextOf("[\"\xE2\x82\"]"); }},
        {"a raw byte after a number", [] { return errorTextOf("[1\xFE]"); }},
        {"a long token", [&] { return errorTextOf(longToken); }},
        {"the refusal of parseChecked", [&] { return JsonReader::parseChecked(longToken).error().message; }},
        {"a value read as events",
         [] {
             struct : JsonEventSink {
                 void key(std::string_view) override {}
                 void scalar(ValueType, std::string_view) override {}
                 void open(ValueType) override {}
                 void close() override {}
             } sink;
             try {
                 JsonReader::readEvents("{\"k\":[\"\xC0\xAF\"]}", sink);
             } catch (const JsonDecodingError& error) {
                 return std::string(error.what());
             }
             return std::string("read");
         }},
        {"a feed",
         [] {
             try {
                 STIX2Parser::parseSTIX2Bundle(asBytes(std::string_view("{\"type\":\"bundle\",\"objects\":[\"\xFF\"]}")),
                                               "feed");
             } catch (const std::exception& error) {
                 return std::string(error.what());
             }
             return std::string("read");
         }},
        {"a model's failed reply",
         [] {
             return GeminiAssistantClient::decodeResponseText("{\"error\":{\"message\":\"\xFF\"}}", 500, AIProvider::openai)
                 .error()
                 .errorDescription();
         }},
        {"a tunnel profile",
         [] { return QuantumVPNManager::parseProfile("{\"host\":\"\xFF\xFE\"}").error().description(); }},
        {"a decoding error built from raw bytes",
         [] { return std::string(JsonDecodingError(Kind::dataCorrupted, "key", "\"\xFF\" is not a UUID").what()); }},
        {"a transport error quoting a raw host",
         [] { return std::string(HttpError(HttpError::Kind::network, "Could not resolve host: \xFF\xFE.example").what()); }},
    };
    for (const auto& c : cases) {
        std::string text = c.text();
        EXPECT_TRUE(UnicodeText::isValidUtf8(text)) << c.name << ": " << text;
        EXPECT_LT(text.size(), 2048u) << c.name;
        EXPECT_NE(text, "read") << c.name;
    }
}

} // namespace
} // namespace sorvanite
