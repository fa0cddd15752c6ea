/*
 * Tests the parser's two ways in, STIX bundles and plain lists, and the domain normalisation.
 * Small helpers build a bundle as JSON text, parse it and reduce the result to "kind|value" texts,
 * so that tables of cases can be compared in one step. Cases that depend on repeated members,
 * member order or broken text are written as raw JSON instead. The cost tests read the peak
 * resident size before and after a parse, so a rise shows only growth beyond the highest point
 * reached earlier.
 */
#include "base/JsonDecodingError.h"
#include "base/JsonReader.h"
#include "support/PeakResidentSize.h"
#include "threat/STIX2Parser.h"
#include "threat/ThreatFeedError.h"
#include "WideObjectFeeds.h"

#include <gtest/gtest.h>

#include <iostream>
#include <variant>

namespace sorvanite {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

// Gives a complete indicator, from which the tests then change or erase single members.
Json indicatorObject(const std::string& pattern)
{
    return Json{{"type", "indicator"}, {"pattern", pattern}, {"pattern_type", "stix"}};
}

std::string bundleOf(const std::vector<Json>& objects)
{
    // nlohmann::json keeps one value per key and sorts the keys, so "objects" precedes "type" in
    // this text.
    return Json{{"type", "bundle"}, {"objects", objects}}.dump();
}

// The source given here shows up again as the indicator's source, in the default description and,
// without a name or labels, as the campaign.
std::vector<SpywareIoC> parse(const std::string& bundle, std::string_view source = "Feed A")
{
    return STIX2Parser::parseSTIX2Bundle(asBytes(bundle), source);
}

// "kind|value" per indicator, in order.
Texts keys(const std::vector<SpywareIoC>& indicators)
{
    Texts out;
    for (const auto& indicator : indicators)
        out.push_back(std::string(rawValue(indicator.type())) + "|" + indicator.value());
    return out;
}

Texts patternKeys(const std::string& pattern)
{
    return keys(parse(bundleOf({indicatorObject(pattern)})));
}

TEST(STIX2Parser, EqualityGivesANormalisedIndicatorWithNameAndSource)
{
    // The capitals and the final dot are there to be normalised away; the name is kept as written.
    auto object = indicatorObject("[domain-name:value = 'Evil.Example.']");
    object["name"] = "Pegasus";
    auto indicators = parse(bundleOf({object}));
    ASSERT_EQ(indicators.size(), 1u);
    EXPECT_EQ(indicators[0], SpywareIoC(IoCType::domain, "evil.example", "Pegasus", "Feed A",
                                        "STIX 2.1 indicator from Feed A"));
}

TEST(STIX2Parser, PatternsGiveTheirValuesInTableOrder)
{
    const std::string sha(64, 'A');
    // Values come out in the order of the parser's table of paths, so a domain precedes an address
    // even where the pattern names the address first. A negated comparison gives nothing, wherever
    // the NOT stands and in either case, and the operators !=, ==, <= and >= do not count as
    // equality. A hash of 63 digits is dropped. Process names and file paths keep their capitals,
    // while domains, URLs, email addresses and hashes are put in lower case. One ios-profile:name
    // gives two indicators.
    const std::vector<std::pair<std::string, Texts>> cases{
        {"[domain-name:value IN ('a.example', 'b.example')]", {"domain-name|a.example", "domain-name|b.example"}},
        {"[domain-name:value = 'a.example' AND NOT domain-name:value = 'b.example']", {"domain-name|a.example"}},
        {"[domain-name:value = 'a.example' AND domain-name:value NOT = 'b.example']", {"domain-name|a.example"}},
        {"[domain-name:value = 'a.example'] AND NOT [domain-name:value = 'b.example']", {"domain-name|a.example"}},
        {"[domain-name:value = 'a.example' AND NOT (domain-name:value = 'b.example')]", {"domain-name|a.example"}},
        {"[domain-name:value = 'a.example' and not domain-name:value = 'b.example']", {"domain-name|a.example"}},
        {"[domain-name:value = 'a.example' AND NOT domain-name:value IN ('b.example')]", {"domain-name|a.example"}},
        {"[domain-name:value != 'a.example']", {}},
        {"[domain-name:value == 'a.example']", {}},
        {"[domain-name:value <= 'a.example'] OR [domain-name:value >= 'b.example']", {}},
        {"[ipv4-addr:value = '1.2.3.4'] OR [domain-name:value = 'a.example']", {"domain-name|a.example", "ipv4-addr|1.2.3.4"}},
        {"[ipv4-addr:value = '1.2.3.4'] FOLLOWEDBY [domain-name:value = 'a.example']", {"domain-name|a.example", "ipv4-addr|1.2.3.4"}},
        {"[domain-name:value = 'a.example' OR domain-name:value = 'A.example.']", {"domain-name|a.example"}},
        {"[file:hashes.'SHA-256' = '" + sha + "']", {"file-sha256|" + std::string(64, 'a')}},
        {"[file:hashes.SHA256 = '" + sha + "']", {"file-sha256|" + std::string(64, 'a')}},
        {"[file:hashes.\"SHA-256\" = '" + sha + "']", {"file-sha256|" + std::string(64, 'a')}},
        {"[file:hashes.'SHA-256' = '" + std::string(63, 'a') + "']", {}},
        {"[file:hashes.MD5 = '" + std::string(32, 'a') + "']", {}},
        {"[process:name = 'BackupAgent']", {"process-name|BackupAgent"}},
        {"[email-addr:value = 'Someone@Example.ORG']", {"email-addr|someone@example.org"}},
        {"[url:value = 'HTTPS://Evil.Example/Path']", {"url|https://evil.example/path"}},
        {"[ios-profile:name = 'Profile']", {"file-name|Profile", "app-id|profile"}},
        {"[app:id = 'Com.Evil.App']", {"app-id|com.evil.app"}},
        {"[directory:path = '/private/var/Tmp']", {"file-path|/private/var/Tmp"}},
        {"[file:path = '  /a  ']", {"file-path|/a"}},
        {"[domain-name:value = '   ']", {}},
        {"[configuration-profile:id = '76DAB334-7E17-475D-A5D6-0794EB5818A5']", {}},
        {"[DOMAIN-NAME:VALUE = 'Caps.Example']", {"domain-name|caps.example"}},
    };
    for (const auto& [pattern, expected] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(patternKeys(pattern), expected);
    }
}

TEST(STIX2Parser, ObjectsAreUsedOnlyAsIndicatorsOfTheStixLanguage)
{
    // Letter case is ignored in "pattern_type" but not in "type". A missing "pattern_type" counts
    // as STIX, and an indicator without a pattern is passed over without an error, so two of these
    // six objects are used.
    auto capitals = indicatorObject("[domain-name:value = 'caps.example']");
    capitals["pattern_type"] = "STIX";
    auto noType = indicatorObject("[domain-name:value = 'untyped.example']");
    noType.erase("pattern_type");
    auto sigma = indicatorObject("[domain-name:value = 'sigma.example']");
    sigma["pattern_type"] = "sigma";
    auto noPattern = Json{{"type", "indicator"}};
    auto malware = indicatorObject("[domain-name:value = 'malware.example']");
    malware["type"] = "malware";
    auto capitalType = indicatorObject("[domain-name:value = 'capital.example']");
    capitalType["type"] = "Indicator";
    EXPECT_EQ(keys(parse(bundleOf({capitals, noType, sigma, noPattern, malware, capitalType}))),
              (Texts{"domain-name|caps.example", "domain-name|untyped.example"}));
}

TEST(STIX2Parser, CampaignAndDescriptionFallBack)
{
    // The campaign is the name if there is one, else the first label, else the source.
    auto labelled = indicatorObject("[domain-name:value = 'a.example']");
    labelled["labels"] = Json::array({"malicious-activity", "other"});
    auto bare = indicatorObject("[domain-name:value = 'b.example']");
    auto emptyName = indicatorObject("[domain-name:value = 'c.example']");
    // An empty name or description is still present and is taken as it stands, so neither the
    // labels nor the default text replaces it.
    emptyName["name"] = "";
    emptyName["description"] = "";
    emptyName["labels"] = Json::array({"ignored"});
    auto emptyLabels = indicatorObject("[domain-name:value = 'd.example']");
    // An empty array has no first label, so the campaign falls through to the source.
    emptyLabels["labels"] = Json::array();
    auto indicators = parse(bundleOf({labelled, bare, emptyName, emptyLabels}), "Feed B");
    ASSERT_EQ(indicators.size(), 4u);
    EXPECT_EQ(indicators[0].campaign(), "malicious-activity");
    EXPECT_EQ(indicators[1].campaign(), "Feed B");
    EXPECT_EQ(indicators[1].description(), "STIX 2.1 indicator from Feed B");
    EXPECT_EQ(indicators[2].campaign(), "");
    EXPECT_EQ(indicators[2].description(), "");
    EXPECT_EQ(indicators[3].campaign(), "Feed B");
    for (const auto& indicator : indicators)
        EXPECT_EQ(indicator.source(), "Feed B");
}

TEST(STIX2Parser, DuplicatesAreRemovedPerObjectOnly)
{
    // The first pattern names the value twice and gives it once; the second object gives it again.
    // Callers must therefore expect equal indicators from different objects.
    auto twice = indicatorObject("[domain-name:value = 'a.example' OR domain-name:value IN ('a.example')]");
    auto again = indicatorObject("[domain-name:value = 'a.example']");
    EXPECT_EQ(keys(parse(bundleOf({twice, again}))), (Texts{"domain-name|a.example", "domain-name|a.example"}));
}

TEST(STIX2Parser, RefusesBundlesOfTheWrongShapeAsAWhole)
{
    // A bundle may hold no indicators without being an error. The second one also lacks a "type"
    // and has a number in a member that the parser does not check.
    EXPECT_TRUE(parse(R"({"type":"bundle","objects":[]})").empty());
    EXPECT_TRUE(parse(R"({"objects":[{"type":"identity"}],"spec_version":7})").empty());
    // An absent or null "objects" is a ThreatFeedError, whereas one of the wrong type, as in the
    // list below, is a JsonDecodingError. Callers that handle both need to catch both.
    try {
        parse(R"({"type":"bundle"})");
        FAIL() << "a bundle without objects must be refused";
    } catch (const ThreatFeedError& error) {
        EXPECT_EQ(error.domain(), "STIX2Parser");
        EXPECT_EQ(error.code(), 1);
        EXPECT_STREQ(error.what(), "STIX 2.1 bundle has no 'objects' array.");
    }
    EXPECT_THROW(parse(R"({"type":"bundle","objects":null})"), ThreatFeedError);

    // The good indicator comes first in the bundles below, which shows that nothing is returned
    // from a bundle with a later fault.
    auto good = indicatorObject("[domain-name:value = 'a.example']");
    auto numberLabels = indicatorObject("[domain-name:value = 'b.example']");
    numberLabels["labels"] = 5;
    auto numberInLabels = indicatorObject("[domain-name:value = 'b.example']");
    numberInLabels["labels"] = Json::array({"x", 5});
    auto numberPattern = Json{{"type", "indicator"}, {"pattern", 3}};
    // Beside wrong types, the list holds faults of the text itself: a text cut short, a byte that
    // is not UTF-8, no text at all, and 4E4985, which is far beyond the range of a double at about
    // 1.8E308.
    const std::vector<std::string> refused{
        bundleOf({good, numberLabels}),
        bundleOf({good, numberInLabels}),
        bundleOf({good, numberPattern}),
        bundleOf({good, Json("a string object")}),
        R"({"type":5,"objects":[]})",
        R"({"objects":{}})",
        R"([{"objects":[]}])",
        R"("bundle")",
        "not json",
        R"({"objects":[)",
        std::string("{\"objects\":[],\"x\":\"\xFF\"}"),
        R"({"objects":[4E4985]})",
        "",
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse(text), JsonDecodingError);
    }
}

// The bundle is read while it is parsed, yet it decodes as a whole: a member named twice counts
// with its last value, members nested below an object are not its own, and a refusal names the
// first fault in the order of a whole-document decode (elements in order; in one element "type",
// "name", "description", "pattern", "pattern_type", then "labels"), after any fault of the text.
TEST(STIX2Parser, ABundleReadAsItIsParsedDecodesAsAWhole)
{
    // A complete indicator object as text, to be spliced into the cases below.
    const std::string a = R"({"type":"indicator","pattern":"[domain-name:value = 'a.example']"})";
    // A case ends either in a list of indicators or in a refusal with this exact kind and message.
    struct Refusal {
        JsonDecodingError::Kind kind;
        std::string what;
    };
    using Expected = std::variant<Texts, Refusal>;
    const auto mismatch = [](std::string what) { return Refusal{JsonDecodingError::Kind::typeMismatch, std::move(what)}; };
    // In the first case the second, empty "objects" replaces the first, so nothing is found; in
    // the next one the faulty [5] is replaced and does no harm. Null counts as absent. With
    // "name":5 before "type":6 the refusal names the type, which is decoded first. Of the elements
    // {}, {"labels":[null]} and {"type":true}, the second is named because it comes before the
    // third. The bundle's own "type" is reported ahead of any fault in its objects.
    const std::vector<std::pair<std::string, Expected>> cases{
        {R"({"objects":[)" + a + R"(],"objects":[]})", Texts{}},
        {R"({"objects":[5],"objects":[)" + a + "]}", Texts{"domain-name|a.example"}},
        {R"({"objects":[{"type":5}],"objects":[)" + a + "]}", Texts{"domain-name|a.example"}},
        {R"({"objects":[{"type":"malware","pattern":"[domain-name:value = 'b.example']","type":"indicator"}]})",
         Texts{"domain-name|b.example"}},
        {R"({"objects":[{"type":"indicator","pattern":"[domain-name:value = 'b.example']","type":"malware"}]})", Texts{}},
        {R"({"objects":[{"type":"indicator","pattern":5,"pattern":"[domain-name:value = 'b.example']"}]})",
         Texts{"domain-name|b.example"}},
        {R"({"objects":[{"type":"malware","x":)" + a + R"(,"y":[)" + a + R"(],"z":{"objects":[)" + a + "]}}]}", Texts{}},
        {R"({"x":{"objects":[)" + a + R"(]},"objects":[],"y":[{"objects":[)" + a + "]}]}", Texts{}},
        {R"({"type":null,"objects":[{"type":null,"name":null,"labels":null,"pattern":"x"},)" + a + "]}",
         Texts{"domain-name|a.example"}},
        {R"({"objects":[{"name":5,"type":6}]})", mismatch("objects[0].type: expected a string, found number")},
        {R"({"objects":[{"labels":5,"pattern_type":[]}]})", mismatch("objects[0].pattern_type: expected a string, found array")},
        {R"({"objects":[{"pattern":{"a":1}}]})", mismatch("objects[0].pattern: expected a string, found object")},
        {R"({"objects":[{"description":true}]})", mismatch("objects[0].description: expected a string, found boolean")},
        {R"({"objects":[{},{"labels":[null]},{"type":true}]})", mismatch("objects[1].labels[0]: expected a string, found null")},
        {R"({"objects":[{"labels":["x",[],5]}]})", mismatch("objects[0].labels[1]: expected a string, found array")},
        {R"({"objects":[{"labels":{}}]})", mismatch("objects[0].labels: expected an array, found object")},
        {R"({"objects":[{"labels":[5],"labels":["L"]}]})", Texts{}},
        {R"({"objects":[)" + a + R"(,[1],{"type":5}]})", mismatch("objects[1]: expected an object, found array")},
        {R"({"objects":[{"type":5}],"type":[]})", mismatch("type: expected a string, found array")},
        {R"({"objects":{"type":5}})", mismatch("objects: expected an array, found object")},
        {R"({"objects":"[]"})", mismatch("objects: expected an array, found string")},
        {R"([{"objects":[]}])", mismatch("expected an object, found array")},
        {"7", mismatch("expected an object, found number")},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        try {
            auto found = keys(parse(text));
            // Checked before std::get, which would throw on the other alternative. ASSERT_TRUE
            // leaves the test, so the remaining cases are not run after such a failure.
            ASSERT_TRUE(std::holds_alternative<Texts>(expected)) << "accepted";
            EXPECT_EQ(found, std::get<Texts>(expected));
        } catch (const JsonDecodingError& error) {
            ASSERT_TRUE(std::holds_alternative<Refusal>(expected)) << error.what();
            EXPECT_EQ(error.kind(), std::get<Refusal>(expected).kind);
            EXPECT_EQ(error.what(), std::get<Refusal>(expected).what);
        }
    }
    // The second "labels" replaces the first instead of adding to it, so the 5 is forgotten and
    // the campaign is "L".
    auto labelled = parse(R"({"objects":[{"type":"indicator","pattern":"[domain-name:value = 'a.example']","labels":[5],"labels":["L","M"]}]})");
    ASSERT_EQ(labelled.size(), 1u);
    EXPECT_EQ(labelled[0].campaign(), "L");
    // The later null replaces a good array, and the bundle is then treated as one without
    // "objects".
    EXPECT_THROW(parse(R"({"objects":[)" + a + R"(],"objects":null})"), ThreatFeedError);

    // A fault of the text comes first, wherever it stands: the error is the parser's own.
    for (const std::string& text : std::vector<std::string>{R"({"objects":[{"type":5}],"x":tru})",
                                                            R"({"type":5,"objects":[1E400]})", R"({"objects":[{"type":5},)",
                                                            std::string(R"({"objects":[{"type":5}]})") + '\0'}) {
        SCOPED_TRACE(text);
        // The expected message comes from parsing the same text with JsonReader, so this test does
        // not depend on the parser's wording.
        std::string parserError;
        try {
            JsonReader::parseOrThrow(text);
        } catch (const JsonDecodingError& error) {
            parserError = error.what();
        }
        // Makes sure that the text really is faulty JSON, so that there is a message to compare
        // with.
        ASSERT_FALSE(parserError.empty());
        try {
            parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.what(), parserError);
            // All four texts also hold a "type" of the wrong type, which stands before the fault
            // of the text and must not be reported in its place.
            EXPECT_NE(error.kind(), JsonDecodingError::Kind::typeMismatch);
        }
    }
}

// {"type":"bundle","objects":[{},{},...,last]} with `emptyObjects` empty objects: three values
// for the bundle, its type and the array, one per empty object, and those of `last`.
std::string bundleOfEmptyObjects(std::size_t emptyObjects, const std::string& last = {})
{
    std::string text = R"({"type":"bundle","objects":[)";
    // Three characters per empty object, the length of the last one and the closing two. The first
    // object has no comma, which leaves room for the comma before the last, so the text does not
    // have to grow while it is filled.
    text.reserve(text.size() + 3 * emptyObjects + last.size() + 2);
    for (std::size_t i = 0; i < emptyObjects; ++i)
        text += i == 0 ? "{}" : ",{}";
    if (!last.empty())
        text += (emptyObjects ? "," : "") + last;
    return text + "]}";
}

// Reads the bundle, expecting `found`, and checks that the reading raised the peak resident size
// of this process by so little that the text and the reading together stay under ten times the
// size of the text.
void expectReadAtLittleCost(const std::string& text, const Texts& found)
{
    // Keeps the bound below meaningful: with a small text, fixed costs and page rounding would
    // outweigh what is measured. A failure here leaves only this helper, not the test that called
    // it.
    ASSERT_GT(text.size(), std::size_t(11) * 1024 * 1024);
    // Taken when the text already exists, so the rise covers the reading alone. That is why the
    // size of the text is added again in the bound, which leaves the reading itself less than nine
    // times the text.
    std::size_t before = test::peakResidentBytes();
    EXPECT_EQ(keys(parse(text)), found);
    std::size_t rise = test::peakResidentBytes() - before;
    EXPECT_LT(rise + text.size(), 10 * text.size()) << rise << " bytes for " << text.size();
    std::cout << "Reading " << text.size() / 1024 << " KiB raised the peak by " << rise / 1024 << " KiB\n";
}

// A bundle of 3,999,997 empty objects (11.4 MiB, exactly the 4,000,000 values a bundle may hold)
// once peaked at over a hundred times its size, with an object built for every element. Only the
// indicators found are kept now.
TEST(STIX2Parser, AFeedOfEmptyObjectsCostsLittleBeyondItsText)
{
    // 3 + 3,999,997 = 4,000,000 values are accepted; one more empty object makes 4,000,001 and the
    // bundle is refused.
    expectReadAtLittleCost(bundleOfEmptyObjects(3'999'997), {});
    try {
        parse(bundleOfEmptyObjects(3'999'998));
        ADD_FAILURE() << "a bundle beyond the value count was accepted";
    } catch (const JsonDecodingError& error) {
        EXPECT_STREQ(error.what(), "JSON holds more than 4000000 values");
    }
}

// The indicator stands last, so it is found only if everything before it is read through: 3 +
// 3,999,994 + 3 = 4,000,000 values, just within the limit.
TEST(STIX2Parser, AnIndicatorAfterMillionsOfEmptyObjectsIsFoundAtLittleCost)
{
    // The indicator's three values (the object, its type and its pattern) fill the count.
    expectReadAtLittleCost(
        bundleOfEmptyObjects(3'999'994, R"({"type":"indicator","pattern":"[domain-name:value = 'last.example']"})"),
        {"domain-name|last.example"});
}

// Parses the feed and checks that the reading raised the peak resident size of this process by
// so little that the text and the reading together stay under ten times the size of the text
// (test::kReadingPeakTimesText); returns the rise.
std::size_t expectWideObjectReadAtLittleCost(const test::WideObjectFeed& feed)
{
    // Built before the first measurement, so that its own memory is not taken for a cost of the
    // reading.
    std::string text = feed.text();
    std::size_t before = test::peakResidentBytes();
    auto indicators = parse(text);
    std::size_t rise = test::peakResidentBytes() - before;
    EXPECT_EQ(indicators.size(), feed.values);
    // Every indicator holds the object's one copy of each text.
    for (const auto& indicator : indicators) {
        // Comparing each indicator with the first is enough to show that all of them share one
        // text; equal contents alone would not rule out a copy per value.
        EXPECT_TRUE(indicator.sharedDescription().sharesStorageWith(indicators.front().sharedDescription()));
        EXPECT_TRUE(indicator.sharedCampaign().sharesStorageWith(indicators.front().sharedCampaign()));
        // longName tells which of the two texts is the long one; the other has four characters.
        EXPECT_EQ(indicator.description().size(), feed.longName ? 4 : feed.longTextBytes);
        EXPECT_EQ(indicator.campaign().size(), feed.longName ? feed.longTextBytes : 4);
        // Stops at the first indicator that fails, since a feed has thousands of them and each
        // would report the same fault.
        if (::testing::Test::HasFailure())
            break;
    }
    // The text is counted on both sides, so the reading alone may take one text size less than the
    // factor allows.
    EXPECT_LT(rise + text.size(), test::kReadingPeakTimesText * text.size()) << rise << " bytes for " << text.size();
    std::cout << "Reading " << feed.values << " values in " << text.size() / 1024 << " KiB raised the peak by "
              << rise / 1024 << " KiB\n";
    return rise;
}

// The fixture holds nothing of its own; each feed reaches the test through GetParam().
class STIX2ParserWideObject : public ::testing::TestWithParam<test::WideObjectFeed> {};

// One object with thousands of values and a long description (or name) once cost its values
// times that text: 3,000 values and 100 KB, 295 MiB; 20,000 values and 1 MB, 20 GB. The same
// shape with a hundredth of the values is read first, so that a reading that copies the text per
// value fails there before the whole feed could exhaust the machine. What the first reading of a
// pattern costs once (the expressions are compiled) is paid before either is measured.
TEST_P(STIX2ParserWideObject, CostsLittleBeyondItsText)
{
    const auto& feed = GetParam();
    // The result is thrown away; this parse only brings the one-time costs forward.
    parse(feed.withValues(1).text());
    expectWideObjectReadAtLittleCost(feed.withValues(feed.values / 100));
    // The helper's expectations do not stop the test by themselves, so this line has to keep the
    // full feed from being read after a failure.
    ASSERT_FALSE(HasFailure());
    expectWideObjectReadAtLittleCost(feed);
}

// Each feed's name becomes part of its test's name, so the names must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Feeds, STIX2ParserWideObject, ::testing::ValuesIn(test::wideObjectFeeds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(STIX2Parser, PlainListTakesTheFirstTokenOfEachLine)
{
    // The first line is cut at its comma, and the lines starting with # and // are skipped.
    // "example." and "abc" give nothing, for neither has a dot left inside it. Two of the six
    // lines remain.
    auto indicators = STIX2Parser::parsePlainList(
        "evil.example,comment\n# comment.example\n// other.example\r\n1.2.3.4\nexample.\nabc\n", "list.txt");
    EXPECT_EQ(keys(indicators), (Texts{"domain-name|evil.example", "ipv4-addr|1.2.3.4"}));
    // A plain list has no campaign of its own, so the list's name serves as both campaign and
    // source.
    EXPECT_EQ(indicators[0],
              SpywareIoC(IoCType::domain, "evil.example", "list.txt", "list.txt", "Imported domain indicator"));
    EXPECT_EQ(indicators[1].description(), "Imported IPv4 indicator");

    const std::vector<std::pair<std::string, Texts>> cases{
        {"HTTPS://Evil.Example/A", {"url|https://evil.example/a"}},
        {"Someone@Mail.Example", {"email-addr|someone@mail.example"}},
        {"999.999.999.999", {"ipv4-addr|999.999.999.999"}},
        {"1.2.3", {"domain-name|1.2.3"}},
        {"1.2.3.4.5", {"domain-name|1.2.3.4.5"}},
        {std::string(64, 'F'), {"file-sha256|" + std::string(64, 'f')}},
        {std::string(63, 'f'), {}},
        {"  Spaced.Example.  ;tail", {"domain-name|spaced.example"}},
        {",lead.example", {}},
        {"\tTabbed.example", {"domain-name|tabbed.example"}},
        {"a.example\xE2\x80\xA8" "b.example\xC2\x85" "c.example\x0B" "d.example", {"domain-name|a.example", "domain-name|b.example", "domain-name|c.example", "domain-name|d.example"}},
        {"..", {}},
        {"\xD9\xA1.\xD9\xA2.\xD9\xA3.\xD9\xA4", {"ipv4-addr|\xD9\xA1.\xD9\xA2.\xD9\xA3.\xD9\xA4"}},
        {"a.example\na.example", {"domain-name|a.example", "domain-name|a.example"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(keys(STIX2Parser::parsePlainList(text, "list")), expected);
    }
    auto url = STIX2Parser::parsePlainList("HTTP://X.example", "s");
    // Guards the index below; the shorter checks after it use at(0), which throws on an empty
    // result.
    ASSERT_EQ(url.size(), 1u);
    EXPECT_EQ(url[0].description(), "Imported URL indicator");
    EXPECT_EQ(STIX2Parser::parsePlainList("a@b", "s").at(0).description(), "Imported email indicator");
    EXPECT_EQ(STIX2Parser::parsePlainList(std::string(64, 'a'), "s").at(0).description(), "Imported SHA-256 indicator");
}

TEST(STIX2Parser, NormalizeDomain)
{
    // White space is trimmed at both ends, all final dots go, and the rest is put in lower case.
    EXPECT_EQ(STIX2Parser::normalizeDomain("  Evil.EXAMPLE..\n"), "evil.example");
    // A text of dots alone becomes empty, so callers must be ready for an empty domain.
    EXPECT_EQ(STIX2Parser::normalizeDomain("..."), "");
    // Only the end is stripped of dots: a leading wildcard or a leading dot stays.
    EXPECT_EQ(STIX2Parser::normalizeDomain("*.Evil.example"), "*.evil.example");
    EXPECT_EQ(STIX2Parser::normalizeDomain(".lead.example"), ".lead.example");
    // Trimming and lower case follow Unicode, not just ASCII: U+00A0 and U+3000 count as white
    // space, and the capital U with umlaut becomes small. The literal is split because a
    // hexadecimal escape takes in every hexadecimal digit that follows, and B and C are such
    // digits.
    EXPECT_EQ(STIX2Parser::normalizeDomain("\xC2\xA0" "B\xC3\x9C" "CHER.example\xE3\x80\x80"), "b\xC3\xBC" "cher.example");
}

} // namespace
} // namespace sorvanite
