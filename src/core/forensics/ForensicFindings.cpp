#include "forensics/ForensicFindings.h"

#include "base/UnicodeText.h"
#include "threat/SpywareIoCEngine.h"

#include <algorithm>
#include <chrono>

namespace sorvanite::ForensicFindings {

ForensicFinding make(std::string category, FindingSeverity severity, std::string title, std::string pathOrTarget,
                     std::string details, std::optional<std::string> matchedCampaign)
{
    return ForensicFinding(Uuid::randomOrNil(), std::move(category), severity, std::move(title), std::move(pathOrTarget),
                           std::move(details), std::move(matchedCampaign));
}

std::string matchedText(std::string_view quoted, const SpywareMatch& match)
{
    return "Matched '" + std::string(quoted) + "' -> " + match.campaign() + " (" + match.source() + ")";
}

void append(FindingList& findings, FindingList found)
{
    for (auto& finding : found)
        findings.push_back(std::move(finding));
}

std::string pathText(const std::filesystem::path& path)
{
    return UnicodeText::toValidUtf8(path.string());
}

bool hasCriticalOrHigh(const FindingList& findings)
{
    return std::ranges::any_of(findings, [](const ForensicFinding& finding) {
        return finding.severity() == FindingSeverity::critical || finding.severity() == FindingSeverity::high;
    });
}

ForensicScanReport report(const SpywareIoCEngine& engine, std::string scanKind, std::string targetDescription,
                          std::int64_t itemsScanned, FindingList findings, std::string disclaimer)
{
    auto sorted = ForensicScanReport::sortedBySeverity(std::move(findings));
    return ForensicScanReport(Uuid::randomOrNil(), std::chrono::system_clock::now(), std::move(scanKind),
                              std::move(targetDescription), engine.indicatorCount(), engine.loadedFeedNames(),
                              itemsScanned, std::move(sorted), std::move(disclaimer));
}

} // namespace sorvanite::ForensicFindings
