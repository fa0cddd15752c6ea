// A crash report, a profile or a database that holds more indicator matches than its findings
// list: the list stays bounded, yet every indicator that matched is named with what it matched,
// and the findings count every match.

#include "forensics/DatabaseArtifactScanner.h"
#include "forensics/DeviceLogScanner.h"
#include "forensics/ForensicFindings.h"
#include "forensics/NetworkIndicatorTextScan.h"

#include "ForensicFixtures.h"
#include "ForensicTestEngine.h"
#include "support/TemporaryDirectory.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using test::TwoCampaigns::adwareDomain;
constexpr const char* kAdware = test::TwoCampaigns::adware;
constexpr const char* kMercenary = test::TwoCampaigns::mercenary;
constexpr const char* kMercenaryDomain = test::TwoCampaigns::mercenaryDomain;
constexpr const char* kMercenaryAddress = test::TwoCampaigns::mercenaryAddress;
// Has to stay above both finding limits: the test expects this count minus the limit to land in
// the first campaign's summary, so a smaller count would leave no summary to check.
constexpr std::int64_t kAdwareDomains = test::TwoCampaigns::adwareDomains;

// The 100 domains of the first campaign, then the domain and the address of the second.
std::vector<std::string> lines()
{
    // The order carries the test. By the time the relay line is reached, the 100 domains of the
    // first campaign have already used up the list, so the second campaign is met past the limit.
    // Putting it first would leave that case untested.
    std::vector<std::string> all;
    for (std::int64_t i = 0; i < kAdwareDomains; ++i)
        all.push_back("beacon to " + adwareDomain(i));
    all.push_back(std::string("relay ") + kMercenaryDomain);
    all.push_back(std::string("peer ") + kMercenaryAddress);
    return all;
}

// Puts the separator after the last line too, so with a newline the text ends in a complete line.
std::string joined(const std::string& separator)
{
    std::string text;
    for (const auto& line : lines())
        text += line + separator;
    return text;
}

// One kind of artifact with the limit of the scanner that reads it. The limit is taken from the
// scanner's own constant, so the expected counts follow when that constant changes.
struct ArtifactCase {
    const char* name;
    std::size_t limit;
    // Writes the artifact in the folder and scans it.
    std::function<FindingList(const SpywareIoCEngine&, const fs::path&)> scan;

    // GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
    // without it the struct would be dumped as raw bytes.
    friend void PrintTo(const ArtifactCase& one, std::ostream* out) { *out << one.name; }
};

// Adds up match counts, not findings: a summary finding stands for many matches, so counting the
// entries would fall short once the list is cut.
std::int64_t matchesOf(const FindingList& findings, std::string_view campaign)
{
    std::int64_t total = 0;
    for (const auto& finding : findings)
        if (finding.matchedCampaign() == campaign)
            total += finding.matchCount();
    return total;
}

class ArtifactMatchesPastTheLimitTest : public ::testing::TestWithParam<ArtifactCase> {};

// Runs the same checks on each artifact kind. The listed findings and the summaries are checked
// apart first, then together through matchesOf, so a match that is dropped or counted twice shows
// up as a wrong total.
TEST_P(ArtifactMatchesPastTheLimitTest, ASecondCampaignMetPastTheLimitIsNamedAndEveryMatchCounted)
{
    const auto& one = GetParam();
    auto engine = test::engineWith({}, test::TwoCampaigns::indicators());
    test::TemporaryDirectory folder;

    auto findings = one.scan(*engine, folder.path());

    auto summed = test::findingsTitled(findings, ForensicFindings::moreMatchesTitle);
    // The first campaign's findings are cut at the limit, the rest summed up in one finding.
    std::size_t adwareListed = 0;
    for (const auto& finding : findings)
        if (finding.matchedCampaign() == kAdware && finding.title() != ForensicFindings::moreMatchesTitle)
            ++adwareListed;
    EXPECT_EQ(adwareListed, one.limit);
    // The three beyond the limit are the finding that names the second campaign's domain and one
    // summary for each of the two campaigns.
    EXPECT_LE(findings.size(), one.limit + 3);
    // The second campaign is named with what it matched.
    bool named = false;
    for (const auto& finding : findings) {
        if (finding.title() == "Domain Matches Known Spyware Indicator" && finding.matchedCampaign() == kMercenary) {
            named = true;
            EXPECT_THAT(finding.details(), HasSubstr(std::string("'") + kMercenaryDomain + "'"));
        }
    }
    EXPECT_TRUE(named) << "no finding names " << kMercenary;
    // Each match is counted once, listed or summed up.
    EXPECT_EQ(matchesOf(findings, kAdware), kAdwareDomains);
    // The domain and the address. The domain has a finding of its own and the address goes to the
    // summary, which is why that summary speaks of 1 more match.
    EXPECT_EQ(matchesOf(findings, kMercenary), 2);
    // An assertion that stops the test, because the lines below index both summaries. Their order
    // is fixed as well: the campaign met first is summed up first.
    ASSERT_EQ(summed.size(), 2U);
    EXPECT_EQ(summed[0].matchedCampaign(), kAdware);
    // What the list had no room for: with a limit of 40, for example, the summary would have to
    // count 100 - 40 = 60 matches.
    EXPECT_EQ(summed[0].matchCount(), kAdwareDomains - static_cast<std::int64_t>(one.limit));
    EXPECT_EQ(summed[1].matchedCampaign(), kMercenary);
    EXPECT_THAT(summed[1].details(), HasSubstr("1 more match of Mercenary-X ("));
    for (const auto& finding : findings)
        EXPECT_EQ(finding.severity(), FindingSeverity::critical) << finding.title();
}

// The name of each case becomes part of the test's name, where GoogleTest accepts letters, digits
// and underscores, hence crash_report rather than a name with a space or a hyphen.
INSTANTIATE_TEST_SUITE_P(
    Artifacts, ArtifactMatchesPastTheLimitTest,
    ::testing::Values(
        ArtifactCase{"crash_report", NetworkIndicatorTextScan::findingLimit,
                     [](const SpywareIoCEngine& engine, const fs::path& folder) {
                         auto path = folder / "network.ips";
                         test::writeFile(path, joined("\n"));
                         return DeviceLogScanner(engine).scanCrashReport(path);
                     }},
        ArtifactCase{"profile", NetworkIndicatorTextScan::findingLimit,
                     [](const SpywareIoCEngine& engine, const fs::path& folder) {
                         auto path = folder / "relay.mobileconfig";
                         std::string json = R"({"PayloadDisplayName": "Relay", "PayloadDescription": [)";
                         for (const auto& line : lines())
                             json += "\"" + line + "\",";
                         // Turns the comma left by the last element into the closing bracket. This
                         // relies on lines() not being empty; with no element it would overwrite
                         // the opening bracket instead.
                         json.back() = ']';
                         json += "}";
                         test::writePlist(path, json, test::PlistFormat::xml);
                         return DeviceLogScanner(engine).scanMobileConfig(path);
                     }},
        ArtifactCase{"database", DatabaseArtifactScanner::findingLimit,
                     [](const SpywareIoCEngine& engine, const fs::path& folder) {
                         auto path = folder / "cache.db";
                         std::string sql = "CREATE TABLE requests (url TEXT);";
                         // One row per line, inserted in the order of lines(), so that the second
                         // campaign again comes last.
                         for (const auto& line : lines())
                             sql += "INSERT INTO requests VALUES (" + test::sqlText(line) + ");";
                         test::runSqlite(path, sql);
                         return DatabaseArtifactScanner(engine).scanSQLiteArtifact(path);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sorvanite
