/*
 * Builds the indicator engines that the forensic tests scan with, and reduces findings to plain
 * values that a test can compare. An engine is created first, then takes in the named feed files,
 * and last the indicators a test made with indicator() or took from TwoCampaigns. The functions
 * over findings keep the order they are given, so a test can also check the order of a report.
 */
#include "ForensicTestEngine.h"

#include "support/TestPaths.h"

namespace sorvanite::test {

SpywareIoC indicator(IoCType type, std::string value, std::string campaign)
{
    return SpywareIoC(type, std::move(value), std::move(campaign), testFeedName, "Planted by a forensic test.");
}

namespace TwoCampaigns {

std::string adwareDomain(std::int64_t n)
{
    // The number is not padded: 7 gives a7.adware.example.
    return "a" + std::to_string(n) + ".adware.example";
}

std::vector<SpywareIoC> indicators()
{
    // The 100 adware domains come first, then the two indicators of the other campaign: 102
    // distinct values.
    std::vector<SpywareIoC> all;
    for (std::int64_t i = 0; i < adwareDomains; ++i)
        all.push_back(indicator(IoCType::domain, adwareDomain(i), adware));
    all.push_back(indicator(IoCType::domain, mercenaryDomain, mercenary));
    all.push_back(indicator(IoCType::ipv4, mercenaryAddress, mercenary));
    return all;
}

} // namespace TwoCampaigns

std::filesystem::path stixFeed(const std::string& name)
{
    return testDataDirectory() / "stix" / name;
}

std::unique_ptr<SpywareIoCEngine> engineWith(std::initializer_list<const char*> feeds,
                                             const std::vector<SpywareIoC>& extra)
{
    auto engine = std::make_unique<SpywareIoCEngine>();
    for (const char* feed : feeds)
        engine->importFeedFile(stixFeed(feed));
    // Without extra indicators nothing is inserted under testFeedName.
    if (!extra.empty())
        engine->insert(extra, testFeedName);
    return engine;
}

std::vector<std::string> titlesOf(const std::vector<ForensicFinding>& findings)
{
    std::vector<std::string> titles;
    for (const auto& finding : findings)
        titles.push_back(finding.title());
    return titles;
}

std::vector<std::string> contentsOf(const std::vector<ForensicFinding>& findings)
{
    std::vector<std::string> contents;
    for (const auto& finding : findings) {
        // A finding without a campaign ends in "-", which keeps it apart from one whose campaign
        // is empty.
        contents.push_back(finding.category() + " | " + std::string(rawValue(finding.severity())) + " | " + finding.title()
                           + " | " + finding.pathOrTarget() + " | " + finding.details() + " | "
                           + std::string(finding.matchedCampaign().value_or("-")));
    }
    return contents;
}

std::vector<ForensicFinding> findingsTitled(const std::vector<ForensicFinding>& findings, std::string_view title)
{
    std::vector<ForensicFinding> matching;
    for (const auto& finding : findings) {
        // The whole title must be equal, case included.
        if (finding.title() == title)
            matching.push_back(finding);
    }
    return matching;
}

} // namespace sorvanite::test
