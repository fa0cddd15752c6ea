// What a scan's findings, its report and its exports cost when an indicator's texts are long: each
// fixture is scanned by the bomb probe in a process of its own, whose address space may grow by
// only a little beyond what loading the feed took.

#include "ForensicFixtures.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kMebibyte = 1024 * 1024;
// The scan and its exports may take this much address space beyond the loaded feed; the evidence
// of every fixture is far smaller.
constexpr const char* kGrowthMiB = "+64";
// The SHA-256 of the one-byte file "x".
constexpr const char* kSha256OfX = "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881";

std::string domainNumber(std::size_t n)
{
    return "d" + std::to_string(n) + ".cost.example";
}

// A STIX 2.1 bundle of one indicator object with the given pattern and a long name or
// description: `longText`, 1 MiB of letters unless given.
void writeFeed(const fs::path& path, std::string_view pattern, bool longName, std::string longText = {})
{
    if (longText.empty())
        longText.assign(kMebibyte, 'L');
    std::string text = R"({"type": "bundle", "id": "bundle--6f2a4c1e-3b9d-4e8a-9c71-2d5b8f0e4a13", "objects": [)"
                       R"({"type": "indicator", "spec_version": "2.1", )"
                       R"("id": "indicator--0b7e2f4a-8c1d-4b6e-a3f5-9d2c7e1b5a08", )";
    text += longName ? R"("name": ")" + longText + R"(", "description": "Cost test", )"
                     : R"("name": "Cost Test", "description": ")" + longText + R"(", )";
    text += R"("pattern": ")";
    text += pattern;
    text += R"(", "pattern_type": "stix", "valid_from": "2024-01-01T00:00:00Z"}]})";
    test::writeFile(path, text);
}

std::string domainPattern(std::size_t domains)
{
    std::string pattern = "[";
    for (std::size_t i = 0; i < domains; ++i) {
        if (i > 0)
            pattern += " OR ";
        pattern += "domain-name:value = '" + domainNumber(i) + "'";
    }
    return pattern + "]";
}

// One text file naming each domain.
void writeDomainText(const fs::path& folder, std::size_t domains)
{
    std::string text;
    for (std::size_t i = 0; i < domains; ++i)
        text += domainNumber(i) + "\n";
    test::writeFile(folder / "beacons.txt", text);
}

struct CostCase {
    const char* name;
    std::function<void(const fs::path& feed)> writeFeed;
    std::function<void(const fs::path& evidence)> writeEvidence;
    const char* title;          // of the findings expected
    std::size_t listed;         // how many of them
    std::size_t unlisted;       // how many more the report counts without listing them
    std::size_t findings;       // all findings of the report

    friend void PrintTo(const CostCase& cost, std::ostream* out) { *out << cost.name; }
};

// The number after "<key>\t" on its own line of the probe's output.
std::size_t figure(const std::string& output, std::string_view key)
{
    std::string start = "\n" + std::string(key) + "\t";
    auto at = ("\n" + output).find(start);
    if (at == std::string::npos)
        return std::string::npos;
    std::string_view rest = std::string_view(output).substr(at + start.size() - 1);
    std::size_t value = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), value);
    return value;
}

std::size_t linesStartingWith(const std::string& output, std::string_view prefix)
{
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        if (std::string_view(output).substr(start, end - start).starts_with(prefix))
            ++count;
        start = end + 1;
    }
    return count;
}

class ForensicFindingCostTest : public ::testing::TestWithParam<CostCase> {};

TEST_P(ForensicFindingCostTest, FindingsShareTheIndicatorsTextsAndTheExportsCostABoundedAmountEach)
{
    const CostCase& cost = GetParam();
    test::TemporaryDirectory folder;
    auto feed = folder.path() / "feed.stix2";
    auto evidence = folder.path() / "evidence";
    cost.writeFeed(feed);
    cost.writeEvidence(evidence);

    auto result = test::runProcess(
        {SORVANITE_FORENSIC_BOMB_PROBE, evidence.string(), "1", kGrowthMiB, "feed:" + feed.string(), "export"});
    ASSERT_EQ(result.exitCode, 0) << cost.name << " ended the scan; it printed:\n" << result.output.substr(0, 4096);
    EXPECT_EQ(figure(result.output, "not inspected"), 0U);
    EXPECT_EQ(linesStartingWith(result.output, std::string(cost.title) + "\t"), cost.listed);
    EXPECT_EQ(linesStartingWith(result.output, "More Indicator Matches Not Listed\t"), cost.unlisted > 0 ? 1U : 0U);
    EXPECT_THAT(result.output, Not(HasSubstr("No known indicators found")));
    auto findings = figure(result.output, "findings");
    EXPECT_EQ(findings, cost.findings);
    // Every match is counted, listed or not.
    EXPECT_EQ(figure(result.output, "critical and high"), cost.listed + cost.unlisted);
    // The findings hold the one copy of the indicator's long text that the engine holds.
    EXPECT_EQ(figure(result.output, "stored long texts"), 1U);
    // Each finding costs the exports a bounded amount (the fixed texts, the path, 256 characters
    // of each long text), whatever the length of the indicator's texts.
    EXPECT_LT(figure(result.output, "markdown bytes"), 2048 + findings * 1536);
    EXPECT_LT(figure(result.output, "json bytes"), 2048 + findings * 1536);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ForensicFindingCostTest,
    ::testing::Values(
        CostCase{"digest_of_a_thousand_one_byte_files",
                 [](const fs::path& feed) {
                     writeFeed(feed, std::string("[file:hashes.'SHA-256' = '") + kSha256OfX + "']", false);
                 },
                 [](const fs::path& evidence) {
                     for (int i = 0; i < 1000; ++i)
                         test::writeFile(evidence / ("f" + std::to_string(i) + ".bin"), "x");
                 },
                 "File SHA-256 Matches Spyware IoC", 1000, 0, 1000},
        CostCase{"a_thousand_empty_files_named_as_a_process",
                 [](const fs::path& feed) { writeFeed(feed, "[process:name = 'evilproc']", false); },
                 [](const fs::path& evidence) {
                     for (int i = 0; i < 1000; ++i)
                         test::writeFile(evidence / ("d" + std::to_string(i)) / "evilproc", "");
                 },
                 "Filename/Path Matches Known Spyware Artifact", 1000, 0, 1000},
        CostCase{"a_text_naming_a_thousand_domains",
                 [](const fs::path& feed) { writeFeed(feed, domainPattern(1000), true); },
                 [](const fs::path& evidence) { writeDomainText(evidence, 1000); },
                 "Domain IoC Found Inside Artifact", 80, 920, 81},
        CostCase{"a_text_naming_a_hundred_thousand_domains",
                 [](const fs::path& feed) { writeFeed(feed, domainPattern(100'000), true); },
                 [](const fs::path& evidence) { writeDomainText(evidence, 100'000); },
                 "Domain IoC Found Inside Artifact", 80, 99'920, 81}),
    [](const auto& info) { return std::string(info.param.name); });

// Three thousand small files that each name the 80 domains of one indicator with a 4 KiB name of
// 7-byte characters: the report lists a bounded number of the 240,000 matches, sums up the rest
// naming the indicator, and the scan and its exports fit in the same bound as one file's.
TEST(ForensicFindingCostAcrossFilesTest, ManyMatchingFilesCostABoundedAmount)
{
    test::TemporaryDirectory folder;
    auto feed = folder.path() / "feed.stix2";
    auto evidence = folder.path() / "evidence";
    std::string longName;
    while (longName.size() + 7 <= 4096)
        longName += "e\u0301\u0300\u0302"; // one character: a letter and three combining marks
    writeFeed(feed, domainPattern(80), true, longName);
    constexpr std::size_t files = 3000;
    std::string text;
    for (std::size_t i = 0; i < 80; ++i)
        text += domainNumber(i) + "\n";
    for (std::size_t i = 0; i < files; ++i)
        test::writeFile(evidence / ("f" + std::to_string(i) + ".txt"), text);

    auto result = test::runProcess(
        {SORVANITE_FORENSIC_BOMB_PROBE, evidence.string(), "2", kGrowthMiB, "feed:" + feed.string(), "export"});
    ASSERT_EQ(result.exitCode, 0) << "the scan ended the process; it printed:\n" << result.output.substr(0, 4096);
    EXPECT_EQ(figure(result.output, "items"), files);
    EXPECT_EQ(figure(result.output, "not inspected"), 0U);
    EXPECT_EQ(figure(result.output, "critical and high"), files * 80);
    auto findings = figure(result.output, "findings");
    EXPECT_LE(findings, 1001U);
    EXPECT_EQ(linesStartingWith(result.output, "More Indicator Matches Not Listed\t"), 1U);
    // A finding shows at most 256 characters of each of the name and the details.
    EXPECT_LT(figure(result.output, "markdown bytes"), 2048 + findings * 4096);
    EXPECT_LT(figure(result.output, "json bytes"), 2048 + findings * 4096);
}

// A STIX 2.1 bundle of `campaigns` indicator objects, each its own campaign of one domain.
void writeOneDomainCampaigns(const fs::path& path, std::size_t campaigns)
{
    std::string text = R"({"type": "bundle", "id": "bundle--6f2a4c1e-3b9d-4e8a-9c71-2d5b8f0e4a13", "objects": [)";
    for (std::size_t i = 0; i < campaigns; ++i) {
        char id[64];
        std::snprintf(id, sizeof id, "indicator--00000000-0000-4000-8000-%012zu", i + 1);
        text += i > 0 ? ", " : "";
        text += R"({"type": "indicator", "spec_version": "2.1", "id": ")" + std::string(id) + R"(", "name": "Campaign )"
            + std::to_string(i) + R"(", "pattern": "[domain-name:value = ')" + domainNumber(i)
            + R"(']", "pattern_type": "stix", "valid_from": "2024-01-01T00:00:00Z"})";
    }
    test::writeFile(path, text + "]}");
}

struct CampaignsCase {
    const char* name;
    std::size_t campaigns;
    std::size_t files;

    friend void PrintTo(const CampaignsCase& sizes, std::ostream* out) { *out << sizes.name; }
};

class ForensicCampaignsCostTest : public ::testing::TestWithParam<CampaignsCase> {};

// Files that each name every domain of thousands of one-domain campaigns: each campaign is named
// once, by the first file, with what it matched; later files only count their matches, and the
// findings of a file are gathered as it ends. The scan and its exports fit in the same bound as
// one file's, and every match is counted: the exports write their findings one at a time, so that
// tens of thousands of them cost the text and not a document tree of it.
TEST_P(ForensicCampaignsCostTest, ManyCampaignsNamedInEveryFileAreListedOnceAndCounted)
{
    const CampaignsCase& sizes = GetParam();
    test::TemporaryDirectory folder;
    auto feed = folder.path() / "feed.stix2";
    auto evidence = folder.path() / "evidence";
    writeOneDomainCampaigns(feed, sizes.campaigns);
    std::string text;
    for (std::size_t i = 0; i < sizes.campaigns; ++i)
        text += domainNumber(i) + "\n";
    for (std::size_t i = 0; i < sizes.files; ++i)
        test::writeFile(evidence / ("f" + std::to_string(i) + ".txt"), text);

    // One scan thread: the bound is about what the scan keeps, not about the allocator's arenas.
    auto result = test::runProcess(
        {SORVANITE_FORENSIC_BOMB_PROBE, evidence.string(), "1", kGrowthMiB, "feed:" + feed.string(), "export"});
    ASSERT_EQ(result.exitCode, 0) << "the scan ended the process; it printed:\n" << result.output.substr(0, 4096);
    EXPECT_EQ(figure(result.output, "items"), sizes.files);
    EXPECT_EQ(figure(result.output, "not inspected"), 0U);
    EXPECT_EQ(figure(result.output, "critical and high"), sizes.campaigns * sizes.files);
    // Each campaign is named by one finding that quotes its domain; the others of each are summed
    // up in one finding that names it.
    EXPECT_EQ(linesStartingWith(result.output, "Domain IoC Found Inside Artifact\t"), sizes.campaigns);
    EXPECT_EQ(linesStartingWith(result.output, "More Indicator Matches Not Listed\t"), sizes.campaigns);
    auto findings = figure(result.output, "findings");
    EXPECT_EQ(findings, 2 * sizes.campaigns);
    EXPECT_LT(figure(result.output, "markdown bytes"), 2048 + findings * 1024);
    EXPECT_LT(figure(result.output, "json bytes"), 2048 + findings * 1024);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ForensicCampaignsCostTest,
                         ::testing::Values(CampaignsCase{"six_thousand_campaigns_in_64_files", 6000, 64},
                                           CampaignsCase{"sixteen_thousand_campaigns_in_4_files", 16'000, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file whose scan runs out of memory leaves a report that says the scan did not finish and
// which file it could not inspect, never one that reads as clean; the process goes on.
TEST(ForensicScanOutOfMemoryTest, AScanThatRunsOutOfMemoryReportsThatItDidNotFinish)
{
    test::TemporaryDirectory folder;
    // 8 MiB of distinct words that read as domain names: remembering each once takes several
    // times the 16 MiB the scan may grow by.
    std::string text;
    text.reserve(8 * kMebibyte);
    for (std::size_t i = 0; text.size() + 16 < 8 * kMebibyte; ++i)
        text += "w" + std::to_string(i) + ".ex ";
    auto big = folder.path() / "words.txt";
    test::writeFile(big, text);

    auto result = test::runProcess(
        {SORVANITE_FORENSIC_BOMB_PROBE, folder.path().string(), "1", "+16", "planted.cost.example"});
    ASSERT_EQ(result.exitCode, 0) << "the scan ended the process; it printed:\n" << result.output;
    EXPECT_THAT(result.output, HasSubstr("Scan Did Not Finish: Not Every Item Was Inspected\t" + folder.path().string()));
    EXPECT_THAT(result.output, Not(HasSubstr("No known indicators found")));
    EXPECT_EQ(figure(result.output, "not inspected"), 1U);
    EXPECT_EQ(figure(result.output, "items"), 1U);
}

} // namespace
} // namespace sorvanite
