/*
 * Tests the forensic scan report: ordering and counting of findings, its Markdown and JSON
 * exports, and reading the JSON back. Small helpers build findings and reports from fixed values,
 * so the expected export texts can be written out in full. Most checks compare whole lines or
 * documents, so a change in wording or layout shows up here. Later tests cover invalid UTF-8, very
 * long texts, unfinished scans and findings that stand for many matches.
 */
#include "ThreatTestData.h"
#include "base/JsonWriter.h"
#include "base/UnicodeText.h"
#include "threat/ForensicScanReport.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace sorvanite {
namespace {

// Builds a valid UUID that ends in the number: 99 gives "00000000-0000-4000-8000-000000000099".
// The buffer holds 36 characters and the terminating zero. A negative number would put a minus
// sign in the last group, which is not a UUID, and the parse result is used unchecked.
Uuid uuid(int n)
{
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// The number goes into each text, so a test can tell from a title or path which finding it has in
// hand.
ForensicFinding finding(int n, FindingSeverity severity, std::optional<std::string> campaign = std::nullopt)
{
    return ForensicFinding(uuid(n), "Category " + std::to_string(n), severity, "Title " + std::to_string(n),
                           "/path/" + std::to_string(n), "Details " + std::to_string(n), std::move(campaign));
}

// The id, time, counts and disclaimer are fixed, and the expected texts below repeat them;
// changing one here breaks those tests.
ForensicScanReport report(std::vector<ForensicFinding> findings, std::vector<std::string> feeds = {"Feed A", "Feed B"})
{
    return ForensicScanReport(uuid(99), *Iso8601::parse("2026-03-04T05:06:07Z"), "File Scan", "/home/user/Downloads",
                              2309, std::move(feeds), 42, std::move(findings), "Only files were read.");
}

// Splits at line breaks and keeps empty lines. The piece after the last break is always added, so
// "a\n" gives "a" and "", and an empty text gives one empty line. Indexes into the result
// therefore match line positions in the export.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

TEST(ForensicScanReport, SortsMostSevereFirstKeepingProductionOrder)
{
    using enum FindingSeverity;
    // Findings 2 and 4 are both critical and must stay in that order, so the sort has to be
    // stable: 1, 2, 3, 4, 5 becomes 2, 4, 3, 5, 1.
    auto sorted = ForensicScanReport::sortedBySeverity(
        {finding(1, info), finding(2, critical), finding(3, high), finding(4, critical), finding(5, medium)});
    std::vector<int> order;
    // Six characters are skipped, the length of "Title ", which leaves the finding's number.
    for (const auto& item : sorted)
        order.push_back(std::stoi(item.title().substr(6)));
    EXPECT_EQ(order, (std::vector<int>{2, 4, 3, 5, 1}));

    auto counted = report(sorted);
    EXPECT_EQ(counted.criticalCount(), 2);
    EXPECT_EQ(counted.highCount(), 1);
    EXPECT_EQ(counted.mediumCount(), 1);
    EXPECT_EQ(counted.infoCount(), 1);
}

TEST(ForensicScanReport, MarkdownWithFindings)
{
    using enum FindingSeverity;
    // One finding has a campaign and one has none, so that both forms of the category line are
    // covered.
    auto text = report({finding(1, critical, "Pegasus (NSO Group)"), finding(2, info)}).exportMarkdown();
    EXPECT_EQ(lines(text), (std::vector<std::string>{
                               "# Sorvanite Spyware & Forensic Verification Report",
                               "",
                               "- **Timestamp:** 2026-03-04T05:06:07Z",
                               "- **Scan Kind:** File Scan",
                               "- **Target:** /home/user/Downloads",
                               "- **Loaded STIX 2.1 IoCs:** 2309 (Feeds: Feed A, Feed B)",
                               "- **Items Inspected:** 42",
                               "- **Severity Summary:** Critical: 1 | High: 0 | Medium: 0 | Info: 1",
                               "",
                               "## Findings",
                               "",
                               "### [Critical] Title 1",
                               "- **Category:** Category 1 | Campaign: Pegasus (NSO Group)",
                               "- **Target:** `/path/1`",
                               "- **Details:** Details 1",
                               "",
                               "### [Info] Title 2",
                               "- **Category:** Category 2",
                               "- **Target:** `/path/2`",
                               "- **Details:** Details 2",
                               "",
                               "## Scope & Honest Boundaries",
                               "Only files were read.",
                           }));
    // The export ends with the disclaimer itself, without a final line break.
    EXPECT_FALSE(text.ends_with('\n'));
}

TEST(ForensicScanReport, MarkdownWithoutFindingsOrFeeds)
{
    auto text = report({}, {}).exportMarkdown();
    auto all = lines(text);
    // The header takes nine lines with its blank one. Without findings, the sentence at index 11
    // is followed directly by the scope heading, with no blank line between them.
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all[5], "- **Loaded STIX 2.1 IoCs:** 2309 (Feeds: )");
    EXPECT_EQ(all[7], "- **Severity Summary:** Critical: 0 | High: 0 | Medium: 0 | Info: 0");
    EXPECT_EQ(all[9], "## Findings");
    EXPECT_EQ(all[10], "");
    EXPECT_EQ(all[11], "No anomalies or IoC matches detected.");
    EXPECT_EQ(all[12], "## Scope & Honest Boundaries");
    EXPECT_EQ(all[13], "Only files were read.");
}

TEST(ForensicScanReport, MarkdownCopiesValuesUnescaped)
{
    // Holds a backtick, stars and a line break, in the places where Markdown would give them a
    // meaning. The test pins that they are copied as they are.
    ForensicFinding odd(uuid(1), "c", FindingSeverity::high, "a `tick` and *star*\nsecond line", "/p/`x`*", "d",
                        std::nullopt);
    auto text = report({odd}).exportMarkdown();
    EXPECT_NE(text.find("### [High] a `tick` and *star*\nsecond line\n"), std::string::npos);
    EXPECT_NE(text.find("- **Target:** `/p/`x`*`\n"), std::string::npos);
}

TEST(ForensicScanReport, JsonHasSortedKeysAndIsStable)
{
    using enum FindingSeverity;
    auto value = report({finding(1, critical, "Pegasus"), finding(2, info)});
    auto json = value.exportJSON();
    ASSERT_TRUE(json);
    // Two exports of the same report must be identical, byte for byte.
    EXPECT_EQ(*json, *value.exportJSON());
    // The expected text also pins the writer's style: a blank on both sides of the colon, slashes
    // written as "\/", and no "matchedCampaign" key at all for a finding without one.
    const std::string expected = R"({
  "disclaimer" : "Only files were read.",
  "findings" : [
    {
      "category" : "Category 1",
      "details" : "Details 1",
      "id" : "00000000-0000-4000-8000-000000000001",
      "matchedCampaign" : "Pegasus",
      "pathOrTarget" : "\/path\/1",
      "severity" : "Critical",
      "title" : "Title 1"
    },
    {
      "category" : "Category 2",
      "details" : "Details 2",
      "id" : "00000000-0000-4000-8000-000000000002",
      "pathOrTarget" : "\/path\/2",
      "severity" : "Info",
      "title" : "Title 2"
    }
  ],
  "id" : "00000000-0000-4000-8000-000000000099",
  "itemsScanned" : 42,
  "loadedFeeds" : [
    "Feed A",
    "Feed B"
  ],
  "loadedIoCCount" : 2309,
  "scanKind" : "File Scan",
  "targetDescription" : "\/home\/user\/Downloads",
  "timestamp" : "2026-03-04T05:06:07Z"
})";
    EXPECT_EQ(*json, expected);
    EXPECT_EQ(ForensicScanReport::fromJson(nlohmann::json::parse(*json)), value);
}

TEST(ForensicScanReport, DecodingRequiresEveryKeyButTheCampaign)
{
    auto json = nlohmann::json::parse(*report({finding(1, FindingSeverity::high, "C")}).exportJSON());
    // Takes one key at a time out of a complete document, so a failure names the key that was
    // wrongly treated as optional.
    for (auto key : {"id", "timestamp", "scanKind", "targetDescription", "loadedIoCCount", "loadedFeeds",
                     "itemsScanned", "findings", "disclaimer"}) {
        auto broken = json;
        broken.erase(key);
        EXPECT_THROW(ForensicScanReport::fromJson(broken), JsonDecodingError) << key;
    }
    auto nullCampaign = json;
    // A null campaign reads the same as a missing one.
    nullCampaign["findings"][0]["matchedCampaign"] = nullptr;
    EXPECT_FALSE(ForensicScanReport::fromJson(nullCampaign).findings()[0].matchedCampaign());
    auto badSeverity = json;
    // The stored form is "High", so the lower-case spelling must be refused: severity names are
    // matched with their case.
    badSeverity["findings"][0]["severity"] = "high";
    // Caught by hand instead of with EXPECT_THROW, because the path in the error is checked too:
    // it must lead to the exact finding and key.
    try {
        ForensicScanReport::fromJson(badSeverity);
        ADD_FAILURE() << "a finding with an unknown severity must fail the report";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.path(), "findings[0].severity");
    }
    auto fraction = json;
    // A count with a fraction must be refused, not rounded to 4 or 5.
    fraction["itemsScanned"] = 4.5;
    EXPECT_THROW(ForensicScanReport::fromJson(fraction), JsonDecodingError);
}

TEST(ForensicScanReport, InvalidUtf8StillExportsAsReplacementCharacters)
{
    // Each text is broken in another way: a byte that UTF-8 never uses, a lead byte without its
    // continuation, sequences of three and four bytes cut short, and a continuation byte on its
    // own.
    ForensicFinding broken(uuid(1), "Log \xFF", FindingSeverity::medium, "Bad \xC3 bytes", "/tmp/\xE2\x82",
                           "details \xF0\x9F", std::string("campaign \x80"));
    auto value = ForensicScanReport(uuid(2), *Iso8601::parse("2026-03-04T05:06:07Z"), "Log Scan \xFE", "target",
                                    1, {"feed \xFF"}, 1, {broken}, "disclaimer \xC0\xAF");
    auto markdown = value.exportMarkdown();
    EXPECT_TRUE(UnicodeText::isValidUtf8(markdown));
    EXPECT_NE(markdown.find("### [Medium] Bad \xEF\xBF\xBD bytes"), std::string::npos);
    auto json = value.exportJSON();
    ASSERT_TRUE(json);
    EXPECT_TRUE(UnicodeText::isValidUtf8(*json));
    auto parsed = nlohmann::json::parse(*json);
    EXPECT_EQ(parsed["findings"][0]["title"], "Bad \xEF\xBF\xBD bytes");
    // "\xC0\xAF" is an overlong form that UTF-8 forbids. Its two bytes are replaced one by one,
    // hence two replacement characters.
    EXPECT_EQ(parsed["disclaimer"], "disclaimer \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ForensicScanReport, WritesBothExportsIntoThePrivateFolder)
{
    auto folder = PrivateTemporaryFolder::create();
    ASSERT_TRUE(folder) << folder.error();
    auto value = report({finding(1, FindingSeverity::high)});
    auto written = value.writeExports(*folder);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->markdown, folder->path() / "sorvanite-mvt-report.md");
    EXPECT_EQ(written->json, folder->path() / "sorvanite-mvt-report.json");
    // The files must hold exactly what the export methods return, with nothing added when writing.
    EXPECT_EQ(test::readText(written->markdown), value.exportMarkdown());
    EXPECT_EQ(test::readText(written->json), *value.exportJSON());
    for (const auto& path : {written->markdown, written->json}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask leaves only the permission bits: the owner may read and write, and nobody else
        // has access.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// Texts of an indicator's length: every finding of one feed object holds the one copy.
TEST(ForensicScanReport, ExportsCostABoundedAmountPerFindingWhateverTheTextsLength)
{
    // With texts of 1 MiB, twenty findings written in full would take about 20 MiB for the details
    // alone. The limit below is 1024 + 20 * 1024 = 21,504 bytes.
    constexpr std::size_t findings = 20;
    SharedText description(std::string(1024 * 1024, 'D'));
    SharedText campaign("Campaign " + std::string(1024 * 1024, 'C'));
    std::vector<ForensicFinding> list;
    for (std::size_t i = 0; i < findings; ++i)
        list.emplace_back(uuid(static_cast<int>(i)), "Category", FindingSeverity::critical, "Title", "/path",
                          description, campaign);
    // Shared storage means the twenty findings do not hold twenty copies of the megabyte.
    EXPECT_TRUE(list.back().sharedDetails().sharesStorageWith(description));
    ASSERT_TRUE(list.back().sharedMatchedCampaign());
    EXPECT_TRUE(list.back().sharedMatchedCampaign()->sharesStorageWith(campaign));
    auto value = report(std::move(list));

    std::string shownDetails = std::string(ForensicFinding::shownCharacters, 'D') + "\u2026";
    // "Campaign " is nine characters long and counts towards the limit, so nine fewer C's are
    // shown before the ellipsis.
    std::string shownCampaign = "Campaign " + std::string(ForensicFinding::shownCharacters - 9, 'C') + "\u2026";
    auto markdown = value.exportMarkdown();
    EXPECT_LT(markdown.size(), 1024 + findings * 1024);
    auto markdownLines = lines(markdown);
    // The first finding's heading is at index 11, so its category is at 12, its target at 13 and
    // its details at 14.
    EXPECT_EQ(markdownLines[12], "- **Category:** Category | Campaign: " + shownCampaign);
    EXPECT_EQ(markdownLines[14], "- **Details:** " + shownDetails);
    auto json = value.exportJSON();
    ASSERT_TRUE(json);
    EXPECT_LT(json->size(), 1024 + findings * 1024);
    auto parsed = nlohmann::json::parse(*json);
    EXPECT_EQ(parsed["findings"][0]["details"], shownDetails);
    EXPECT_EQ(parsed["findings"][0]["matchedCampaign"], shownCampaign);
}

// Each repeat is U+0301, two bytes that attach to the character before them. However many follow
// one letter, they form a single character on screen.
std::string repeatedCombiningAccent(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "\xCC\x81";
    return text;
}

TEST(ForensicScanReport, ShownTextKeepsShortTextsAndCutsLongOnesBetweenCharactersWithAMark)
{
    const std::string mark(ForensicFinding::shortenedMark);
    const std::size_t shown = ForensicFinding::shownCharacters;
    // "e" with a combining acute accent: one character of three bytes.
    const std::string accented = "e\xCC\x81";
    struct Case {
        std::string text;
        std::string expected;
    };
    std::string longAccented;
    std::string shownAccented;
    // Builds 4,000 accented letters, 12,000 bytes, together with the part expected to remain: the
    // first `shown` letters with their accents. Counting bytes or code points instead of
    // characters would cut elsewhere.
    for (std::size_t i = 0; i < 4000; ++i) {
        longAccented += accented;
        if (i < shown)
            shownAccented += accented;
    }
    // The cases sit on both sides of the limit: exactly `shown` characters stay unmarked and one
    // more brings the mark. In the accented case the last shown character is three bytes long and
    // must survive whole before "tail" is dropped.
    std::vector<Case> cases{
        {"", ""},
        {"short", "short"},
        {std::string(shown, 'a'), std::string(shown, 'a')},
        {std::string(shown + 1, 'a'), std::string(shown, 'a') + mark},
        {std::string(100, 'a') + "\xFF", std::string(100, 'a') + "\xEF\xBF\xBD"},
        {std::string(shown - 1, 'a') + accented + "tail", std::string(shown - 1, 'a') + accented + mark},
        {longAccented, shownAccented + mark},
        // Clusters longer than the bytes read per character end the shown text early, never
        // inside a cluster.
        {"a" + repeatedCombiningAccent(4000), mark},
    };
    for (const auto& [text, expected] : cases) {
        auto result = ForensicFinding::shownText(text);
        EXPECT_TRUE(UnicodeText::isValidUtf8(result));
        // Long texts are reported by size only, to keep a failure message readable.
        if (text.size() < 64)
            EXPECT_EQ(result, expected) << text;
        else
            EXPECT_EQ(result, expected) << text.size() << " bytes";
    }
}

TEST(ForensicScanReport, AScanThatDidNotFinishSaysSoInBothExports)
{
    // The last argument is the number of items not inspected; 3 makes the report incomplete.
    auto unfinished = ForensicScanReport(uuid(99), *Iso8601::parse("2026-03-04T05:06:07Z"), "File Scan", "/target",
                                         2309, {"Feed A"}, 42, {}, "Only files were read.", 3);
    EXPECT_FALSE(unfinished.isComplete());
    auto markdownLines = lines(unfinished.exportMarkdown());
    EXPECT_EQ(markdownLines[6], "- **Items Inspected:** 42");
    EXPECT_EQ(markdownLines[7],
              "- **Items Not Inspected:** 3 (the scan did not finish: what they hold is not in this report)");
    // The extra line at index 7 moves the severity summary from its usual place to index 8.
    EXPECT_EQ(markdownLines[8], "- **Severity Summary:** Critical: 0 | High: 0 | Medium: 0 | Info: 0");
    auto json = unfinished.exportJSON();
    ASSERT_TRUE(json);
    auto parsed = nlohmann::json::parse(*json);
    EXPECT_EQ(parsed["itemsNotInspected"], 3);
    EXPECT_EQ(ForensicScanReport::fromJson(parsed), unfinished);

    // A finished scan's exports stay as they were: no such line, no such member.
    auto finished = report({});
    EXPECT_TRUE(finished.isComplete());
    EXPECT_EQ(finished.exportMarkdown().find("Not Inspected"), std::string::npos);
    auto finishedJson = nlohmann::json::parse(*finished.exportJSON());
    EXPECT_FALSE(finishedJson.contains("itemsNotInspected"));
    // A missing member reads as 0, so reports stored without it still decode as finished scans.
    EXPECT_EQ(ForensicScanReport::fromJson(finishedJson).itemsNotInspected(), 0);
}

// A finding that sums up matches not listed one by one counts each of them, in the counts and
// both exports, and reads back the same.
TEST(ForensicScanReport, AFindingThatSumsUpMatchesCountsEachOfThem)
{
    using enum FindingSeverity;
    // The last argument is the number of matches this one finding stands for.
    ForensicFinding summed(uuid(7), "Category 7", critical, "More Indicator Matches Not Listed", SharedText("/scan"),
                           SharedText("41 more matches of X were found in 3 files and are not listed."),
                           SharedText("X"), 41);
    auto counted = report({finding(1, critical, "X"), summed, finding(2, high), finding(3, info)});
    // The single match of the first finding and the 41 of the summing one make 42, though only two
    // findings are critical.
    EXPECT_EQ(counted.criticalCount(), 42);
    EXPECT_EQ(counted.highCount(), 1);
    EXPECT_EQ(counted.infoCount(), 1);
    EXPECT_NE(counted.exportMarkdown().find("- **Severity Summary:** Critical: 42 | High: 1 | Medium: 0 | Info: 1"),
              std::string::npos);

    auto json = counted.toJson();
    // The count is left out when it is 1, and a finding without it reads back as 1, as checked
    // below.
    EXPECT_FALSE(json["findings"][0].contains("matchCount")) << "a finding of one match keeps its shape";
    EXPECT_EQ(json["findings"][1]["matchCount"], 41);
    auto decoded = ForensicScanReport::fromJson(nlohmann::json::parse(*counted.exportJSON()));
    EXPECT_EQ(decoded.findings()[1].matchCount(), 41);
    EXPECT_EQ(decoded.findings()[0].matchCount(), 1);
    EXPECT_EQ(decoded.criticalCount(), 42);
}

// The export writes its findings one at a time: its text is the writer's text of toJson(), with
// no findings, a summing one, and for a scan that did not finish.
TEST(ForensicScanReport, JsonExportIsTheTextOfTheWholeDocument)
{
    using enum FindingSeverity;
    ForensicFinding summed(uuid(7), "Category 7", critical, "More Indicator Matches Not Listed", SharedText("/scan"),
                           SharedText("41 more"), SharedText("X"), 41);
    // Three shapes that the piecewise export has to put together correctly: an empty list of
    // findings, several findings with optional members, and a report with the extra member for
    // items not inspected.
    const ForensicScanReport reports[] = {
        report({}, {}),
        report({finding(1, critical, "X"), summed, finding(2, info)}),
        ForensicScanReport(uuid(99), *Iso8601::parse("2026-03-04T05:06:07Z"), "File Scan", "/target", 1, {"Feed"}, 4,
                           {finding(3, high)}, "Only files were read.", 3),
    };
    for (const auto& value : reports) {
        auto json = value.exportJSON();
        ASSERT_TRUE(json);
        EXPECT_EQ(*json, JsonWriter::write(value.toJson(), JsonWriter::Style::prettySorted));
    }
}

// One case for the parameterized test below. The name becomes part of the test's name, so it may
// hold only letters, digits and underscores.
struct StoredMatchCount {
    const char* name;
    nlohmann::json value;
    std::optional<std::int64_t> read; // none: the report does not decode
};

class StoredMatchCountTest : public ::testing::TestWithParam<StoredMatchCount> {};

// A stored report's match counts are read only from 1 (a finding stands for at least one match)
// to a bound far below the limits of their type; a report with any other does not decode.
TEST_P(StoredMatchCountTest, IsReadOnlyWithinItsBounds)
{
    const auto& stored = GetParam();
    // Given a count of 2, since a count of 1 would not be written. Its value is then overwritten
    // with the one under test.
    ForensicFinding summed(uuid(7), "Category 7", FindingSeverity::critical, "More Indicator Matches Not Listed",
                           SharedText("/scan"), SharedText("Summed."), SharedText("X"), 2);
    auto json = nlohmann::json::parse(*report({finding(1, FindingSeverity::critical, "X"), summed}).exportJSON());
    json["findings"][1]["matchCount"] = stored.value;
    if (!stored.read) {
        EXPECT_THROW(ForensicScanReport::fromJson(json), JsonDecodingError);
        return;
    }
    auto decoded = ForensicScanReport::fromJson(json);
    EXPECT_EQ(decoded.findings()[1].matchCount(), *stored.read);
    // The other finding is critical too and adds one match.
    EXPECT_EQ(decoded.criticalCount(), *stored.read + 1);
}

// Covers both ends of the range and the first value beyond each, the limits of 64-bit integers,
// and values of the wrong kind. The unsigned maximum does not fit a signed count and must not wrap
// round to a negative one. Null is treated like a missing member and reads as 1.
INSTANTIATE_TEST_SUITE_P(
    Values, StoredMatchCountTest,
    ::testing::Values(StoredMatchCount{"one", 1, 1}, StoredMatchCount{"many", 41, 41},
                      StoredMatchCount{"largest", ForensicFinding::largestMatchCount, ForensicFinding::largestMatchCount},
                      StoredMatchCount{"zero", 0, std::nullopt}, StoredMatchCount{"negative", -1, std::nullopt},
                      StoredMatchCount{"past_the_largest", ForensicFinding::largestMatchCount + 1, std::nullopt},
                      StoredMatchCount{"int64_max", std::numeric_limits<std::int64_t>::max(), std::nullopt},
                      StoredMatchCount{"uint64_max", std::numeric_limits<std::uint64_t>::max(), std::nullopt},
                      StoredMatchCount{"fraction", 2.5, std::nullopt}, StoredMatchCount{"text", "3", std::nullopt},
                      StoredMatchCount{"null_as_missing", nullptr, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts are summed without overflow: a sum past the limit of its type stays at that limit.
TEST(ForensicScanReport, CountsAreSummedWithoutOverflow)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ForensicFinding::addedCounts(2, 3), 5);
    // This sum reaches the limit exactly, while the next would pass it by four and must give the
    // same result.
    EXPECT_EQ(ForensicFinding::addedCounts(largest - 1, 1), largest);
    EXPECT_EQ(ForensicFinding::addedCounts(largest - 1, 5), largest);
    EXPECT_EQ(ForensicFinding::addedCounts(largest, largest), largest);
    // Built directly with a count that decoding would refuse; the bound applies to stored reports,
    // not to this constructor. Three such findings must leave the total at the limit instead of
    // wrapping round.
    auto huge = [](int id) {
        return ForensicFinding(uuid(id), "Category", FindingSeverity::high, "Summed", SharedText("/scan"),
                               SharedText("Summed."), SharedText("X"), largest);
    };
    EXPECT_EQ(report({huge(1), huge(2), huge(3)}).highCount(), largest);
}

} // namespace
} // namespace sorvanite
