/*
 * Scans short texts for network indicators and checks which findings come out, with what wording
 * and how often. The fixture holds the state that the scanner is handed on each call: the keys
 * already seen, the list of findings and the matches left out of it. Calls to scan() in one test
 * therefore act as several texts of one artifact, until a test clears that state or brings its
 * own. Summaries of what was left out appear only once appendSummaries() is called.
 */
#include "forensics/NetworkIndicatorTextScan.h"

#include "ForensicTestEngine.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace test::RealIndicators;
using test::titlesOf;

// The source that findings quote for indicators of the built-in set, as opposed to a feed's file
// name.
constexpr const char* kBuiltInSource = "Sorvanite Curated Sample (verify against official feed)";

class NetworkIndicatorTextScanTest : public ::testing::Test {
protected:
    // Makes a new scanner for each call, so whatever is remembered between texts lives in `seen`,
    // `findings` and `capped`.
    void scan(std::string_view text, std::string_view label = "report.ips")
    {
        NetworkIndicatorTextScan(*m_engine).scanTextForNetworkIoCs(text, label, "Test Category", seen, findings,
                                                                   capped);
    }

    std::unique_ptr<SpywareIoCEngine> m_engine = test::engineWith(
        {"pegasus.stix2"}, {test::indicator(IoCType::ipv4, "203.0.113.66"), test::indicator(IoCType::ipv4, "999.1.2.3"),
                            test::indicator(IoCType::url, "https://evil.example.net/payload?id=7"),
                            test::indicator(IoCType::filePath, "/var/root/spy_bin")});
    SeenKeys seen;
    FindingList findings;
    // Has the same limit as the scanner uses for the list.
    CappedMatchFindings capped{NetworkIndicatorTextScan::findingLimit};
};

// The staging name stands twice in the first text and again in the second, yet each of its two
// findings appears once, because all three mentions belong to the same artifact.
TEST_F(NetworkIndicatorTextScanTest, ReportsTheStagingDirectoryAndAContainedPathOncePerArtifact)
{
    scan("launchd: /private/var/db/com.apple.xpc.roleaccountd.staging/x and again "
         "com.apple.xpc.roleaccountd.staging",
         "shutdown.log");
    scan("a second text: com.apple.xpc.roleaccountd.staging", "shutdown.log");
    ASSERT_EQ(titlesOf(findings),
              (std::vector<std::string>{"Documented Pegasus Staging Path Artifact", "File Path Matches Spyware IoC"}));
    EXPECT_EQ(findings[0].details(),
              "Found 'com.apple.xpc.roleaccountd.staging' inside shutdown.log. Verify with official Amnesty MVT.");
    EXPECT_EQ(findings[0].matchedCampaign(), "Pegasus (NSO Group)");
    // The second finding quotes the listed path, not the longer one in the text that goes on with
    // "/x".
    EXPECT_EQ(findings[1].details(), std::string("Matched '/private/var/db/com.apple.xpc.roleaccountd.staging' -> "
                                                 "Pegasus (NSO Group) (")
                                         + kBuiltInSource + ")");
    for (const auto& finding : findings) {
        EXPECT_EQ(finding.severity(), FindingSeverity::critical);
        EXPECT_EQ(finding.category(), "Test Category");
        EXPECT_EQ(finding.pathOrTarget(), "shutdown.log");
    }
}

TEST_F(NetworkIndicatorTextScanTest, ChecksEveryURLDomainAndAddressItFinds)
{
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected; // title, details
    };
    // The campaign's name is asked of the engine, so the expected texts follow the feed. The test
    // stops if the domain is not listed, as the result is read next.
    auto listed = m_engine->checkDomainOrHost(pegasusDomain);
    ASSERT_TRUE(listed);
    const std::string pegasus = " -> " + listed->campaign() + " (" + listed->source() + ").";
    EXPECT_EQ(listed->source(), "pegasus.stix2");
    // A URL that matches by its host quotes the host in small letters, and the same domain
    // standing alone is a second finding, given once for two mentions. A subdomain matches its
    // listed parent and loses its final dot. A URL listed as a whole matches despite capitals but
    // is quoted as written. A port after an address is dropped, and the neighbouring address .67
    // does not match. A URL with an unclosed bracket still yields its domain.
    const Case cases[] = {
        {"fetch https://WEATHER4FREE.com/x then weather4free.com and weather4free.com",
         {{"URL Matches Known Spyware Indicator", "Matched 'weather4free.com'" + pegasus},
          {"Domain Matches Known Spyware Indicator", "Matched 'weather4free.com'" + pegasus}}},
        {"beacon to CDN.Weather4Free.COM. at noon",
         {{"Domain Matches Known Spyware Indicator", "Matched 'cdn.weather4free.com'" + pegasus}}},
        {"GET HTTPS://Evil.Example.NET/payload?id=7 200",
         {{"URL Matches Known Spyware Indicator",
           "Matched 'HTTPS://Evil.Example.NET/payload?id=7' -> Test Campaign (Forensic test indicators)."}}},
        {"peer 203.0.113.66:443 and 999.1.2.3 and 203.0.113.67",
         {{"IPv4 Matches Known Spyware Indicator", "Matched '203.0.113.66' -> Test Campaign (Forensic test indicators)."},
          {"IPv4 Matches Known Spyware Indicator", "Matched '999.1.2.3' -> Test Campaign (Forensic test indicators)."}}},
        {"http://[weather4free.com but no closing bracket", {{"Domain Matches Known Spyware Indicator",
                                                              "Matched 'weather4free.com'" + pegasus}}},
        {"/var/root/spy_bin started without a dot in sight", {}},
        {"nothing listed: example.org 192.0.2.1 https://example.org/", {}},
    };
    for (const auto& c : cases) {
        // Each case must start as a new artifact. Otherwise the Pegasus domain, seen in the first
        // case, would not be reported in the next.
        seen.clear();
        findings.clear();
        capped = CappedMatchFindings(NetworkIndicatorTextScan::findingLimit);
        scan(c.text);
        std::vector<std::pair<std::string, std::string>> actual;
        for (const auto& finding : findings) {
            // Path matches are left out here, so a case can contain a listed path and still expect
            // no network finding.
            if (finding.title() != "File Path Matches Spyware IoC")
                actual.emplace_back(finding.title(), finding.details());
        }
        EXPECT_EQ(actual, c.expected) << c.text;
    }
    // The same text again, now with the path match kept: a text without any dot has no domain or
    // address to find, but must still be searched for paths.
    seen.clear();
    findings.clear();
    scan("/var/root/spy_bin started without a dot in sight");
    EXPECT_EQ(titlesOf(findings), (std::vector<std::string>{"File Path Matches Spyware IoC"}));
}

TEST_F(NetworkIndicatorTextScanTest, ListsAtMostEightyFindingsYetNamesEveryIndicatorAndCountsTheRest)
{
    // Fills the list up to its limit with findings that are not the scanner's. They count towards
    // the limit too, so the scan below starts with a full list.
    for (int i = 0; i < 80; ++i)
        findings.push_back(ForensicFindings::make("Caller", FindingSeverity::info, "Caller's own", "x", "y"));
    // Past the limit, the first match of each indicator is still listed: the staging directory,
    // the Pegasus domain and the first address of the test campaign.
    scan("com.apple.xpc.roleaccountd.staging weather4free.com 203.0.113.66");
    // 80 + 3, one for each indicator named for the first time.
    ASSERT_EQ(findings.size(), 83u);
    EXPECT_EQ(findings[80].title(), "Documented Pegasus Staging Path Artifact");
    EXPECT_EQ(findings[81].title(), "Domain Matches Known Spyware Indicator");
    EXPECT_EQ(findings[82].title(), "IPv4 Matches Known Spyware Indicator");
    EXPECT_EQ(findings[82].details(), "Matched '203.0.113.66' -> Test Campaign (Forensic test indicators).");

    // Any other match of a named indicator is left out of the list, and counted once however
    // often it is met again in the artifact.
    scan("999.1.2.3 and https://evil.example.net/payload?id=7 and weather4free.com again");
    scan("999.1.2.3 once more, in another text of the same artifact");
    EXPECT_EQ(findings.size(), 83u);
    // A match is remembered under its kind and value even when it is not listed, which keeps the
    // second mention of the address from being counted again.
    EXPECT_TRUE(seen.contains("ip|999.1.2.3"));

    // Only the test campaign had matches left out, so one summary is added: 83 + 1 = 84. The
    // Pegasus domain met again was already seen and adds nothing.
    capped.appendSummaries(findings);
    ASSERT_EQ(findings.size(), 84u);
    const auto& summed = findings.back();
    EXPECT_EQ(summed.title(), ForensicFindings::moreMatchesTitle);
    EXPECT_EQ(summed.severity(), FindingSeverity::critical);
    EXPECT_EQ(summed.category(), "Test Category");
    EXPECT_EQ(summed.pathOrTarget(), "report.ips");
    EXPECT_EQ(summed.matchedCampaign(), "Test Campaign");
    EXPECT_EQ(summed.matchCount(), 2);
    EXPECT_EQ(summed.details(), "2 more matches of Test Campaign (Forensic test indicators) were found in report.ips "
                                "and are not listed.");
    // A later text of the artifact adds nothing to a list past its limit but a new indicator.
    scan("weather4free.com 999.1.2.3 203.0.113.66");
    EXPECT_EQ(findings.size(), 84u);
}

TEST_F(NetworkIndicatorTextScanTest, ADomainOrAddressMetAgainInLaterTextsIsReportedOnceAndNoneIsMissedPastTheRemembered)
{
    // Many distinct harmless names and addresses first, more than are remembered, then the listed
    // ones, each in many texts of the same artifact.
    std::string harmless;
    for (int i = 0; i < 20'000; ++i)
        harmless += "host" + std::to_string(i) + ".example.org 10.0." + std::to_string(i / 256 % 256) + "."
            + std::to_string(i % 256) + " ";
    scan(harmless);
    // Fifty texts with two listed values each make 100 mentions, which must come down to two
    // findings.
    for (int i = 0; i < 50; ++i)
        scan("cell " + std::to_string(i) + " names " + std::string(pegasusDomain) + " and 203.0.113.66");
    EXPECT_EQ(titlesOf(findings), (std::vector<std::string>{"Domain Matches Known Spyware Indicator",
                                                            "IPv4 Matches Known Spyware Indicator"}));
    // A fresh artifact reports them again.
    SeenKeys fresh;
    FindingList again;
    CappedMatchFindings freshCut(NetworkIndicatorTextScan::findingLimit);
    // The engine is the same and only the state is new, which shows that reporting once is bound
    // to the seen keys and not to the engine.
    NetworkIndicatorTextScan(*m_engine).scanTextForNetworkIoCs(std::string(pegasusDomain) + " 203.0.113.66", "other",
                                                               "Test Category", fresh, again, freshCut);
    EXPECT_EQ(titlesOf(again), titlesOf(findings));
}

} // namespace
} // namespace sorvanite
