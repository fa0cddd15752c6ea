/*
 * Builds the findings that the scanners gather and wraps a gathered list into the final report.
 * The overloads of make end in the same ForensicFinding constructor, and differ in where the
 * details and campaign come from: plain text, the indicator match, or a mix of both. Scanners put
 * the results in a FindingList, joining partial lists with append, and hand that list to report
 * once, at the end. The functions keep no state between calls, so the list and the engine belong
 * to the caller.
 */
#include "forensics/ForensicFindings.h"

#include "base/UnicodeText.h"
#include "threat/SpywareIoCEngine.h"

#include <algorithm>
#include <chrono>

namespace sorvanite::ForensicFindings {

// For findings with no indicator match at hand, such as the notice that a scan did not finish;
// when matchedCampaign is left out, the finding names no campaign.
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, std::string pathOrTarget,
                     std::string details, std::optional<std::string> matchedCampaign)
{
    return ForensicFinding(Uuid::randomOrNil(), std::move(category), severity, std::move(title), std::move(pathOrTarget),
                           std::move(details), std::move(matchedCampaign));
}

// Wraps the path in a SharedText and leaves the rest to the next overload.
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, std::string pathOrTarget,
                     const SpywareMatch& match)
{
    return make(std::move(category), severity, std::move(title), SharedText(std::move(pathOrTarget)), match);
}

// Taking SharedText lets a caller with several findings for one path, such as the folder scan,
// hand the same text to each of them.
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, SharedText pathOrTarget,
                     const SpywareMatch& match)
{
    return ForensicFinding(Uuid::randomOrNil(), std::move(category), severity, std::move(title), std::move(pathOrTarget),
                           match.sharedDetails(), match.sharedCampaign());
}

ForensicFinding make(std::string category, FindingSeverity severity, std::string title, std::string pathOrTarget,
                     std::string details, const SpywareMatch& match)
{
    return make(std::move(category), severity, std::move(title), SharedText(std::move(pathOrTarget)),
                SharedText(std::move(details)), match);
}

// Used when the caller words the quote itself, as the text scan does; the campaign still comes
// from the match, so the finding stays tied to its indicator.
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, SharedText pathOrTarget,
                     SharedText details, const SpywareMatch& match)
{
    return ForensicFinding(Uuid::randomOrNil(), std::move(category), severity, std::move(title), std::move(pathOrTarget),
                           std::move(details), match.sharedCampaign());
}

std::string matchedTextWithoutSource(std::string_view quoted, const SpywareMatch& match)
{
    return "Matched '" + ForensicFinding::shownText(quoted) + "' -> " + ForensicFinding::shownText(match.campaign());
}

std::string campaignAndSource(const SpywareMatch& match)
{
    return ForensicFinding::shownText(match.campaign()) + " (" + ForensicFinding::shownText(match.source()) + ")";
}

// With quoted text "a.example", campaign "C" and source "S", this gives: Matched 'a.example' -> C
// (S).
std::string matchedText(std::string_view quoted, const SpywareMatch& match)
{
    return "Matched '" + ForensicFinding::shownText(quoted) + "' -> " + campaignAndSource(match);
}

ForensicFinding moreMatchesFinding(std::string category, SharedText pathOrTarget, std::int64_t count,
                                   const SpywareMatch& match)
{
    // The wording follows the count: 1 gives "1 more match of C (S) was found in T and is not
    // listed.", 3 gives "3 more matches of C (S) were found in T and are not listed." This must be
    // built before pathOrTarget is moved into the finding below, since it reads the target's text.
    std::string details = std::to_string(count) + (count == 1 ? " more match of " : " more matches of ")
        + campaignAndSource(match) + (count == 1 ? " was" : " were") + " found in " + pathOrTarget.text() + " and "
        + (count == 1 ? "is" : "are") + " not listed.";
    return ForensicFinding(Uuid::randomOrNil(), std::move(category), FindingSeverity::critical,
                           std::string(moreMatchesTitle), std::move(pathOrTarget), SharedText(std::move(details)),
                           match.sharedCampaign(), count);
}

ForensicFinding notFinishedFinding(std::string category, std::string pathOrTarget, std::int64_t notInspected,
                                   std::int64_t items, std::string_view firstNotInspected)
{
    // Both numbers are printed as passed, so 3 and 120 read "3 of 120 items". The caller must pass
    // a total that includes the items not inspected; the folder scan passes 1 and 1 when its walk
    // gave no list.
    std::string details = std::to_string(notInspected) + " of " + std::to_string(items)
        + " items could not be inspected (not enough memory), the first: " + std::string(firstNotInspected)
        + ". What they hold is not in this report, which is therefore no clean result.";
    return make(std::move(category), FindingSeverity::medium, std::string(notFinishedTitle), std::move(pathOrTarget),
                std::move(details));
}

// Takes found by value, so a temporary list is moved in whole, while a caller passing a named list
// without std::move keeps its own copy.
void append(FindingList& findings, FindingList found)
{
    for (auto& finding : found)
        findings.push_back(std::move(finding));
}

std::string pathText(const std::filesystem::path& path)
{
    return UnicodeText::toValidUtf8(path.string());
}

// Medium and info findings do not count, and an empty list gives false. The folder scan relies on
// this to decide whether it may add its "No known indicators found" finding.
bool hasCriticalOrHigh(const FindingList& findings)
{
    return std::ranges::any_of(findings, [](const ForensicFinding& finding) {
        return finding.severity() == FindingSeverity::critical || finding.severity() == FindingSeverity::high;
    });
}

ForensicScanReport report(const SpywareIoCEngine& engine, std::string scanKind, std::string targetDescription,
                          std::int64_t itemsScanned, FindingList findings, std::string disclaimer,
                          std::int64_t itemsNotInspected)
{
    // Since the sort is stable, findings of equal severity keep the order in which the scan added
    // them, so the order of the append calls shows in the report.
    auto sorted = ForensicScanReport::sortedBySeverity(std::move(findings));
    return ForensicScanReport(Uuid::randomOrNil(), std::chrono::system_clock::now(), std::move(scanKind),
                              std::move(targetDescription), engine.indicatorCount(), engine.loadedFeedNames(),
                              itemsScanned, std::move(sorted), std::move(disclaimer), itemsNotInspected);
}

} // namespace sorvanite::ForensicFindings
