// A file or a folder that holds more indicator matches than a report lists: every indicator that
// matched is still named with what it matched, and the counts count every match.

#include "forensics/FileAndFolderScanner.h"
#include "forensics/ForensicFindings.h"

#include "ForensicFixtures.h"
#include "ForensicTestEngine.h"
#include "support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Title that the first parameterized case looks for, where the second campaign's domain comes
// before its address.
constexpr const char* kTextTitle = "Domain IoC Found Inside Artifact";
constexpr const char* kAddressTitle = "IPv4 IoC Found Inside Artifact";
using test::TwoCampaigns::adwareDomain;
constexpr const char* kAdware = test::TwoCampaigns::adware;
constexpr const char* kMercenary = test::TwoCampaigns::mercenary;
constexpr const char* kMercenaryDomain = test::TwoCampaigns::mercenaryDomain;
constexpr const char* kMercenaryAddress = test::TwoCampaigns::mercenaryAddress;

// Gives the domains numbered 0 to count - 1, one a line. Only 100 of them are indicators, so a
// larger count would add lines that match nothing.
std::string adwareDomains(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += adwareDomain(static_cast<std::int64_t>(i)) + "\n";
    return text;
}

// Adds up matchCount() instead of counting findings, because one summary finding stands for many
// matches. A finding without a campaign compares unequal to any name and is left out.
std::int64_t matchesOf(const ForensicScanReport& report, std::string_view campaign)
{
    std::int64_t total = 0;
    for (const auto& finding : report.findings())
        if (finding.matchedCampaign() == campaign)
            total += finding.matchCount();
    return total;
}

// One text that holds 80 adware domains and, before or after them, indicators of the second
// campaign. criticalMatches is the total of both campaigns.
struct OneFileCase {
    const char* name;
    std::string text;
    const char* title;          // of the finding that must name the second campaign
    const char* quoted;         // what that finding quotes
    std::int64_t mercenaryMatches;
    std::int64_t criticalMatches;

    // GoogleTest finds this by argument lookup and prints the case's name in place of the raw
    // bytes of the struct.
    friend void PrintTo(const OneFileCase& one, std::ostream* out) { *out << one.name; }
};

class MatchesNotListedInOneFileTest : public ::testing::TestWithParam<OneFileCase> {};

// The 80 adware matches are enough to fill the list of one file, so the second campaign can only
// be named if its first match is listed past that limit.
TEST_P(MatchesNotListedInOneFileTest, EveryCampaignThatMatchedIsNamedWithWhatItMatched)
{
    const auto& one = GetParam();
    auto engine = test::engineWith({}, test::TwoCampaigns::indicators());
    test::TemporaryDirectory folder;
    test::writeFile(folder.path() / "beacons.txt", one.text);

    auto report = FileAndFolderScanner(*engine, 1).scanDirectoryOrFile(folder.path());

    // Needed because the loop checks only the findings that fit: with none, it would pass without
    // having checked anything.
    bool named = false;
    for (const auto& finding : report.findings()) {
        if (finding.title() == one.title && finding.matchedCampaign() == kMercenary) {
            named = true;
            EXPECT_THAT(finding.details(), HasSubstr(std::string("'") + one.quoted + "'"));
        }
    }
    EXPECT_TRUE(named) << "no finding names " << kMercenary;
    auto markdown = report.exportMarkdown();
    EXPECT_THAT(markdown, HasSubstr(kMercenary));
    EXPECT_THAT(markdown, HasSubstr(one.quoted));
    auto json = report.exportJSON();
    // Stops the test before the optional is read when the export gave nothing.
    ASSERT_TRUE(json);
    EXPECT_THAT(*json, HasSubstr(kMercenary));
    // Each match is counted once, listed or summed up.
    EXPECT_EQ(matchesOf(report, kMercenary), one.mercenaryMatches);
    // The same in each case, as each text holds adwareDomains(80).
    EXPECT_EQ(matchesOf(report, kAdware), 80);
    EXPECT_EQ(report.criticalCount(), one.criticalMatches);
    // The closing " |" ends the number, so that 82 is not found inside a longer one such as 820.
    EXPECT_THAT(markdown, HasSubstr("Critical: " + std::to_string(one.criticalMatches) + " |"));
}

// In the first case the domain must be quoted and the address need only be counted: 80 + 2 = 82
// critical matches. The other two hold the address alone, 80 + 1 = 81, after and before the
// domains, so its place in the text must not matter. The names become part of the test names and
// may therefore hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchesNotListedInOneFileTest,
    ::testing::Values(
        OneFileCase{"domain_and_address_after_eighty_domains",
                    adwareDomains(80) + kMercenaryDomain + "\n" + kMercenaryAddress + "\n", kTextTitle,
                    kMercenaryDomain, 2, 82},
        OneFileCase{"address_after_eighty_domains", adwareDomains(80) + kMercenaryAddress + "\n", kAddressTitle,
                    kMercenaryAddress, 1, 81},
        OneFileCase{"address_before_eighty_domains", std::string(kMercenaryAddress) + "\n" + adwareDomains(80),
                    kAddressTitle, kMercenaryAddress, 1, 81}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatchesNotListedTest, MatchesLeftOutOfAFileAreSummedUpPerIndicator)
{
    auto engine = test::engineWith({}, test::TwoCampaigns::indicators());
    test::TemporaryDirectory folder;
    // 100 domains of one campaign, then a domain and an address of the other: 102 matches in one
    // file.
    test::writeFile(folder.path() / "beacons.txt", adwareDomains(100) + kMercenaryDomain + " " + kMercenaryAddress);

    auto report = FileAndFolderScanner(*engine, 1).scanDirectoryOrFile(folder.path());

    auto summed = test::findingsTitled(report.findings(), ForensicFindings::moreMatchesTitle);
    // One summary for each campaign, the adware first. The test stops here if there are fewer,
    // since both are read by index.
    ASSERT_EQ(summed.size(), 2U);
    EXPECT_EQ(summed[0].matchedCampaign(), kAdware);
    // Of the 100 domains 80 are listed, which leaves 20.
    EXPECT_EQ(summed[0].matchCount(), 20);
    EXPECT_THAT(summed[0].details(), HasSubstr("20 more matches of Adware-Generic ("));
    EXPECT_EQ(summed[1].matchedCampaign(), kMercenary);
    // The domain is listed as the campaign's first match, so only the address is left to sum up,
    // and the wording changes to the singular "match".
    EXPECT_EQ(summed[1].matchCount(), 1);
    EXPECT_THAT(summed[1].details(), HasSubstr("1 more match of Mercenary-X ("));
    // 80 + 20 adware matches and 1 + 1 of the other campaign.
    EXPECT_EQ(report.criticalCount(), 102);
}

// Across files a report lists a bounded number of findings of one indicator and sums up the rest,
// naming the indicator, so that it costs a bounded amount however many files match.
TEST(MatchesNotListedTest, AFolderOfManyMatchingFilesListsABoundedNumberAndCountsEveryMatch)
{
    auto engine = test::engineWith({}, test::TwoCampaigns::indicators());
    test::TemporaryDirectory folder;
    constexpr std::size_t files = 30;
    for (std::size_t i = 0; i < files; ++i)
        test::writeFile(folder.path() / ("f" + std::to_string(i) + ".log"), adwareDomains(100));
    // The name sorts after those of all the "f" files, and the file holds the only match of the
    // second campaign.
    test::writeFile(folder.path() / "z-last.log", std::string(kMercenaryAddress) + "\n");

    auto report = FileAndFolderScanner(*engine, 2).scanDirectoryOrFile(folder.path());

    // 30 files of 100 matches and one address: 3001, whether listed or summed up.
    EXPECT_EQ(report.criticalCount(), static_cast<std::int64_t>(files * 100 + 1));
    EXPECT_EQ(matchesOf(report, kAdware), static_cast<std::int64_t>(files * 100));
    EXPECT_EQ(matchesOf(report, kMercenary), 1);
    // The second campaign, met after the first's bound, is named still.
    auto addresses = test::findingsTitled(report.findings(), kAddressTitle);
    ASSERT_EQ(addresses.size(), 1U);
    EXPECT_EQ(addresses[0].matchedCampaign(), kMercenary);
    // A limit for each file alone would not do: 30 files with 80 listed findings and a summary
    // each would make 2430.
    EXPECT_LE(report.findings().size(), 1000U + 8U);
    auto summed = test::findingsTitled(report.findings(), ForensicFindings::moreMatchesTitle);
    ASSERT_FALSE(summed.empty());
    // The summary over the whole folder comes last, after any summaries of single files, and has
    // the folder as its target instead of a file.
    const auto& across = summed.back();
    EXPECT_EQ(across.pathOrTarget(), folder.path().string());
    // The number of files that follows is left unchecked; only the wording around it is fixed.
    EXPECT_THAT(across.details(), HasSubstr("more matches of Adware-Generic were found in "));
    EXPECT_THAT(across.details(), HasSubstr(" files and are not listed."));
}

} // namespace
} // namespace sorvanite
