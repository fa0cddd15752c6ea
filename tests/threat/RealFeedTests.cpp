/*
 * Runs the parser and the engine over whole feed files. It checks how many objects are taken or
 * skipped, how many new keys an import adds, and whether each built-in domain is listed in the
 * feed of its campaign. count() parses a bundle twice, object by object and as a whole, and the
 * first test compares both results with the same table. The expected numbers belong to these exact
 * files, so exchanging a feed means counting again.
 */
#include "ThreatTestData.h"
#include "threat/BuiltInIndicators.h"
#include "threat/STIX2Parser.h"
#include "threat/SpywareIoCEngine.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace sorvanite {
namespace {

using Json = nlohmann::json;

// takenByKind is gathered from the objects parsed singly, while taken is the size of the whole
// bundle's result, so each can be checked against the other.
struct FeedCounts {
    std::size_t objects = 0;
    std::map<std::string, std::size_t> skippedByType; // objects that are not indicators
    std::size_t indicatorObjectsWithoutValue = 0;     // patterns on none of the nine paths
    std::map<IoCType, std::size_t> takenByKind;
    std::size_t taken = 0;
};

// Reads a feed object by object, so that each object can be told taken or skipped.
FeedCounts count(const std::string& file)
{
    auto bundle = Json::parse(test::readText(test::stixFeed(file)));
    FeedCounts counts;
    for (const auto& object : bundle["objects"]) {
        ++counts.objects;
        // Relies on every object having a string "type"; any other JSON type makes this conversion
        // throw.
        std::string type = object["type"];
        if (type != "indicator") {
            ++counts.skippedByType[type];
            continue;
        }
        // In a bundle of one, an empty result can only be due to this object. The bundle needs no
        // "type" of its own, and Json::array makes the list an array of one element.
        auto single = Json{{"objects", Json::array({object})}}.dump();
        auto indicators = STIX2Parser::parseSTIX2Bundle(asBytes(single), file);
        if (indicators.empty())
            ++counts.indicatorObjectsWithoutValue;
        for (const auto& indicator : indicators)
            ++counts.takenByKind[indicator.type()];
    }
    // The temporary text lives until the end of the full expression, so it outlasts the parse.
    auto whole = STIX2Parser::parseSTIX2Bundle(asBytes(test::readText(test::stixFeed(file))), file);
    counts.taken = whole.size();
    return counts;
}

TEST(RealFeeds, CountsOfWhatIsTakenAndWhatIsSkipped)
{
    using enum IoCType;
    struct Expected {
        std::string file;
        std::size_t objects;
        std::size_t relationships;
        std::size_t malware;
        std::size_t withoutValue;
        std::map<IoCType, std::size_t> taken;
    };
    // The columns account for every object. For pegasus.stix2, 1549 relationships, 1 malware
    // object and 1438 + 81 + 29 + 1 = 1549 indicators make 3099. For cytrox.stix2, 343 + 1 + 342
    // taken + 1 without a value make 687.
    const std::vector<Expected> feeds{
        {"pegasus.stix2", 3099, 1549, 1, 0, {{domain, 1438}, {process, 81}, {email, 29}, {fileName, 1}}},
        {"cytrox.stix2", 687, 343, 1, 1, {{domain, 336}, {filePath, 6}}},
        {"kingspawn.stix2", 335, 167, 1, 0, {{domain, 164}, {filePath, 2}, {process, 1}}},
        {"candiru.stix2", 251, 125, 1, 0, {{domain, 125}}},
        {"operation_triangulation.stix2", 225, 112, 1, 0, {{domain, 75}, {email, 36}, {process, 1}}},
    };
    for (const auto& expected : feeds) {
        SCOPED_TRACE(expected.file);
        auto counts = count(expected.file);
        EXPECT_EQ(counts.objects, expected.objects);
        // The whole map is compared, so an object of a third type fails the test instead of
        // passing unnoticed.
        EXPECT_EQ(counts.skippedByType,
                  (std::map<std::string, std::size_t>{{"relationship", expected.relationships}, {"malware", expected.malware}}));
        // cytrox.stix2 holds one configuration-profile:id pattern, which is none of the nine paths.
        EXPECT_EQ(counts.indicatorObjectsWithoutValue, expected.withoutValue);
        EXPECT_EQ(counts.takenByKind, expected.taken);
        std::size_t total = 0;
        for (const auto& [kind, number] : expected.taken)
            total += number;
        // Parsing the bundle as a whole must give as many indicators as its objects give one by
        // one.
        EXPECT_EQ(counts.taken, total);
    }

    auto finfisher = STIX2Parser::parsePlainList(test::readText(test::stixFeed("finfisher-domains.txt")), "finfisher");
    ASSERT_EQ(finfisher.size(), 4u);
    for (const auto& indicator : finfisher)
        EXPECT_EQ(indicator.type(), IoCType::domain);
}

TEST(RealFeeds, ImportIntoTheEngineAndCatchAddressesUnderTheirDomains)
{
    SpywareIoCEngine engine;
    // New keys: the feed's indicators less the built-in ones it also lists.
    const std::vector<std::pair<std::string, std::int64_t>> imports{
        {"pegasus.stix2", 1522}, {"cytrox.stix2", 334},         {"kingspawn.stix2", 165},
        {"candiru.stix2", 122},  {"operation_triangulation.stix2", 109}, {"finfisher-domains.txt", 3},
    };
    // For cytrox.stix2 the parser gives 336 + 6 = 342 indicators and 8 of its domains are built
    // in, which leaves 334 new keys.
    for (const auto& [file, added] : imports)
        EXPECT_EQ(engine.importFeedFile(test::stixFeed(file)), added) << file;
    // The imports add 1522 + 334 + 165 + 122 + 109 + 3 = 2255 keys to the 54 built-in ones.
    EXPECT_EQ(engine.indicatorCount(), 2309);
    EXPECT_TRUE(engine.hasOfficialFeedLoaded());
    EXPECT_EQ(engine.loadedFeedNames(),
              (std::vector<std::string>{"Sorvanite Curated Sample + EICAR", "candiru.stix2", "cytrox.stix2",
                                        "finfisher-domains.txt", "kingspawn.stix2", "operation_triangulation.stix2",
                                        "pegasus.stix2"}));

    // weather4free.com is the first domain of the Pegasus feed and not a built-in one.
    auto match = engine.checkURL(*Url::parse("https://Cdn.Static.WEATHER4FREE.com./forecast?id=1"));
    ASSERT_TRUE(match);
    // The listed domain is a parent of the host. matchedValue keeps the full host, in lower case
    // and without its final dot, while indicatorValue names the parent that was found.
    EXPECT_EQ(match->iocType(), IoCType::domain);
    EXPECT_EQ(match->severity(), FindingSeverity::critical);
    EXPECT_EQ(match->matchedValue(), "cdn.static.weather4free.com");
    EXPECT_EQ(match->indicatorValue(), "weather4free.com");
    EXPECT_EQ(match->campaign(), "pegasus.stix2");
    EXPECT_EQ(match->source(), "pegasus.stix2");
    EXPECT_EQ(match->details(), "STIX 2.1 indicator from pegasus.stix2");

    EXPECT_TRUE(engine.checkURL(*Url::parse("http://files.browserupdate.download/x.apk")));
    EXPECT_TRUE(engine.checkEmail("NonBaguette@Yahoo.com"));
    EXPECT_TRUE(engine.checkProcessName("backupagent"));
    EXPECT_TRUE(engine.checkFilePath("/private/var/tmp/hooker"));
    // Here the listed domain stands at the front of a longer host. Only the trailing part of a
    // host counts as its parent, so nothing matches.
    EXPECT_FALSE(engine.checkURL(*Url::parse("https://weather4free.com.example.org/")));
}

// The built-in domains come from the published feeds: each is listed in the feed of its campaign.
TEST(RealFeeds, EveryBuiltInDomainIsListedInItsCampaignsFeed)
{
    const std::map<std::string, std::string> feedOfCampaign{
        {"Pegasus (NSO Group)", "pegasus.stix2"},
        {"Predator (Cytrox/Intellexa)", "cytrox.stix2"},
        {"QuaDream (KingsPawn)", "kingspawn.stix2"},
        {"Candiru (Sourgum)", "candiru.stix2"},
        {"TriangleDB", "operation_triangulation.stix2"},
        {"FinFisher (FinSpy)", "finfisher-domains.txt"},
    };
    std::map<std::string, std::set<std::string>> domainsOfFeed;
    for (const auto& [campaign, file] : feedOfCampaign) {
        std::string text = test::readText(test::stixFeed(file));
        // A text list and a STIX bundle need different parsers; the file name's ending decides.
        auto indicators = file.ends_with(".txt") ? STIX2Parser::parsePlainList(text, file)
                                                 : STIX2Parser::parseSTIX2Bundle(asBytes(text), file);
        for (const auto& indicator : indicators) {
            // The parser gives domains in normalised form, so a built-in domain is found only if
            // it is stored in lower case and without a final dot.
            if (indicator.type() == IoCType::domain)
                domainsOfFeed[file].insert(indicator.value());
        }
    }
    std::map<std::string, int> perCampaign;
    for (const auto& indicator : BuiltInIndicators::all()) {
        if (indicator.type() != IoCType::domain)
            continue;
        ++perCampaign[indicator.campaign()];
        // at() throws for a campaign that the table above lacks, so a new built-in campaign with
        // domains needs an entry there first.
        const auto& file = feedOfCampaign.at(indicator.campaign());
        EXPECT_TRUE(domainsOfFeed[file].contains(indicator.value())) << indicator.value() << " is not in " << file;
    }
    // 13 + 8 + 2 + 3 + 3 + 1 = 30, the number of domains in the built-in set.
    EXPECT_EQ(perCampaign, (std::map<std::string, int>{{"Pegasus (NSO Group)", 13},
                                                       {"Predator (Cytrox/Intellexa)", 8},
                                                       {"QuaDream (KingsPawn)", 2},
                                                       {"Candiru (Sourgum)", 3},
                                                       {"TriangleDB", 3},
                                                       {"FinFisher (FinSpy)", 1}}));
}

} // namespace
} // namespace sorvanite
