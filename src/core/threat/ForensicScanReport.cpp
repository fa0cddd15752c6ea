#include "threat/ForensicScanReport.h"

#include "base/JsonWriter.h"
#include "base/UnicodeText.h"
#include "threat/ThreatJson.h"

#include <algorithm>
#include <limits>

namespace sorvanite {

ForensicScanReport::ForensicScanReport(Uuid id, Iso8601::TimePoint timestamp, std::string scanKind,
                                       std::string targetDescription, std::int64_t loadedIoCCount,
                                       std::vector<std::string> loadedFeeds, std::int64_t itemsScanned,
                                       std::vector<ForensicFinding> findings, std::string disclaimer)
    : m_id(id)
    , m_timestamp(timestamp)
    , m_scanKind(std::move(scanKind))
    , m_targetDescription(std::move(targetDescription))
    , m_loadedIoCCount(loadedIoCCount)
    , m_loadedFeeds(std::move(loadedFeeds))
    , m_itemsScanned(itemsScanned)
    , m_findings(std::move(findings))
    , m_disclaimer(std::move(disclaimer))
{
}

std::vector<ForensicFinding> ForensicScanReport::sortedBySeverity(std::vector<ForensicFinding> findings)
{
    std::stable_sort(findings.begin(), findings.end(),
                     [](const ForensicFinding& a, const ForensicFinding& b) { return a.severity() > b.severity(); });
    return findings;
}

std::int64_t ForensicScanReport::count(FindingSeverity severity) const
{
    return std::ranges::count_if(m_findings, [severity](const auto& finding) { return finding.severity() == severity; });
}

nlohmann::ordered_json ForensicScanReport::toJson() const
{
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const auto& finding : m_findings)
        findings.push_back(finding.toJson());
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = m_id.string();
    object["timestamp"] = Iso8601::format(m_timestamp);
    object["scanKind"] = m_scanKind;
    object["targetDescription"] = m_targetDescription;
    object["loadedIoCCount"] = m_loadedIoCCount;
    object["loadedFeeds"] = m_loadedFeeds;
    object["itemsScanned"] = m_itemsScanned;
    object["findings"] = std::move(findings);
    object["disclaimer"] = m_disclaimer;
    return object;
}

ForensicScanReport ForensicScanReport::fromJson(const nlohmann::json& object)
{
    using namespace ThreatJson;
    JsonReader::requireObject(object);
    Uuid id = requiredUuid(object, "id");
    auto timestamp = requiredDate(object, "timestamp");
    std::string scanKind = requiredText(object, "scanKind");
    std::string targetDescription = requiredText(object, "targetDescription");
    auto integer = [&object](std::string_view key) {
        return JsonReader::readInt<std::int64_t>(JsonReader::requiredMember(object, key),
                                                 std::numeric_limits<std::int64_t>::min(),
                                                 std::numeric_limits<std::int64_t>::max(), key);
    };
    auto loadedIoCCount = integer("loadedIoCCount");
    auto loadedFeeds = JsonReader::readStringArray(JsonReader::requiredMember(object, "loadedFeeds"), "loadedFeeds");
    auto itemsScanned = integer("itemsScanned");
    const auto& findingsJson = JsonReader::requiredMember(object, "findings");
    if (!findingsJson.is_array())
        JsonReader::throwTypeMismatch("findings", "an array", findingsJson);
    std::vector<ForensicFinding> findings;
    for (std::size_t i = 0; i < findingsJson.size(); ++i) {
        findings.push_back(decodeNested("findings[" + std::to_string(i) + "]",
                                        [&] { return ForensicFinding::fromJson(findingsJson[i]); }));
    }
    std::string disclaimer = requiredText(object, "disclaimer");
    return ForensicScanReport(id, timestamp, std::move(scanKind), std::move(targetDescription), loadedIoCCount,
                              std::move(loadedFeeds), itemsScanned, std::move(findings), std::move(disclaimer));
}

std::expected<std::string, std::string> ForensicScanReport::exportJSON() const
{
    try {
        return JsonWriter::write(toJson(), JsonWriter::Style::prettySorted);
    } catch (const JsonWriter::EncodingError& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::string ForensicScanReport::exportMarkdown() const
{
    auto number = [](std::int64_t value) { return std::to_string(value); };
    std::string feeds;
    for (std::size_t i = 0; i < m_loadedFeeds.size(); ++i) {
        if (i > 0)
            feeds += ", ";
        feeds += m_loadedFeeds[i];
    }
    std::vector<std::string> lines{
        "# Sorvanite Spyware & Forensic Verification Report",
        "",
        "- **Timestamp:** " + Iso8601::format(m_timestamp),
        "- **Scan Kind:** " + m_scanKind,
        "- **Target:** " + m_targetDescription,
        "- **Loaded STIX 2.1 IoCs:** " + number(m_loadedIoCCount) + " (Feeds: " + feeds + ")",
        "- **Items Inspected:** " + number(m_itemsScanned),
        "- **Severity Summary:** Critical: " + number(criticalCount()) + " | High: " + number(highCount())
            + " | Medium: " + number(mediumCount()) + " | Info: " + number(infoCount()),
        "",
        "## Findings",
        "",
    };
    for (const auto& finding : m_findings) {
        std::string category = "- **Category:** " + finding.category();
        if (finding.matchedCampaign())
            category += " | Campaign: " + *finding.matchedCampaign();
        lines.push_back("### [" + std::string(rawValue(finding.severity())) + "] " + finding.title());
        lines.push_back(std::move(category));
        lines.push_back("- **Target:** `" + finding.pathOrTarget() + "`");
        lines.push_back("- **Details:** " + finding.details());
        lines.emplace_back();
    }
    if (m_findings.empty())
        lines.emplace_back("No anomalies or IoC matches detected.");
    lines.emplace_back("## Scope & Honest Boundaries");
    lines.push_back(m_disclaimer);

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.push_back('\n');
        text += lines[i];
    }
    return UnicodeText::toValidUtf8(text);
}

std::expected<ForensicScanReport::ExportedFiles, std::string>
ForensicScanReport::writeExports(const PrivateTemporaryFolder& folder) const
{
    auto json = exportJSON();
    if (!json)
        return std::unexpected(json.error());
    auto markdownPath = folder.writeFile(markdownFileName, asBytes(exportMarkdown()));
    if (!markdownPath)
        return std::unexpected(markdownPath.error());
    auto jsonPath = folder.writeFile(jsonFileName, asBytes(*json));
    if (!jsonPath)
        return std::unexpected(jsonPath.error());
    return ExportedFiles{*markdownPath, *jsonPath};
}

} // namespace sorvanite
