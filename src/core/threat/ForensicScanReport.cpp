/*
 * Holds the outcome of one scan, turns it into JSON, Markdown and files, and reads it back from
 * JSON. toJson and exportJSON both start from jsonWithoutFindings; the first fills the findings
 * array in memory, the second hands the findings over one by one. fromJson reads the same members
 * and passes them to the constructor. writeExports runs both exporters and stores their texts in a
 * folder. Encoding and file errors come back as text in std::expected, while fromJson throws on
 * members of the wrong type.
 */
#include "threat/ForensicScanReport.h"

#include "base/JsonWriter.h"
#include "base/UnicodeText.h"
#include "threat/ThreatJson.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <limits>

namespace sorvanite {

// Stores the values as given, without checking or sorting them. A caller that wants the gravest
// findings first passes them through sortedBySeverity beforehand.
ForensicScanReport::ForensicScanReport(Uuid id, Iso8601::TimePoint timestamp, std::string scanKind,
                                       std::string targetDescription, std::int64_t loadedIoCCount,
                                       std::vector<std::string> loadedFeeds, std::int64_t itemsScanned,
                                       std::vector<ForensicFinding> findings, std::string disclaimer,
                                       std::int64_t itemsNotInspected)
    : m_id(id)
    , m_timestamp(timestamp)
    , m_scanKind(std::move(scanKind))
    , m_targetDescription(std::move(targetDescription))
    , m_loadedIoCCount(loadedIoCCount)
    , m_loadedFeeds(std::move(loadedFeeds))
    , m_itemsScanned(itemsScanned)
    , m_findings(std::move(findings))
    , m_disclaimer(std::move(disclaimer))
    , m_itemsNotInspected(itemsNotInspected)
{
}

// Puts the most severe first. The sort is stable, so findings of equal severity keep their order:
// medium A, critical B, medium C becomes B, A, C.
std::vector<ForensicFinding> ForensicScanReport::sortedBySeverity(std::vector<ForensicFinding> findings)
{
    std::stable_sort(findings.begin(), findings.end(),
                     [](const ForensicFinding& a, const ForensicFinding& b) { return a.severity() > b.severity(); });
    return findings;
}

// Adds up matches rather than findings, so the result can exceed the number of findings: two high
// ones with match counts 1 and 40 give 41. A sum too large for the type stays at its maximum.
std::int64_t ForensicScanReport::count(FindingSeverity severity) const
{
    // A finding that sums up matches not listed counts each of them.
    std::int64_t total = 0;
    for (const auto& finding : m_findings)
        if (finding.severity() == severity)
            total = ForensicFinding::addedCounts(total, finding.matchCount());
    return total;
}

nlohmann::ordered_json ForensicScanReport::toJson() const
{
    nlohmann::ordered_json object = jsonWithoutFindings();
    // This reference points into the object, so no member may be added to the object while it is
    // in use; ordered_json keeps members in a vector that may move them.
    auto& findings = object["findings"];
    for (const auto& finding : m_findings)
        findings.push_back(finding.toJson());
    return object;
}

nlohmann::ordered_json ForensicScanReport::jsonWithoutFindings() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = m_id.string();
    object["timestamp"] = Iso8601::format(m_timestamp);
    object["scanKind"] = m_scanKind;
    object["targetDescription"] = m_targetDescription;
    object["loadedIoCCount"] = m_loadedIoCCount;
    object["loadedFeeds"] = m_loadedFeeds;
    object["itemsScanned"] = m_itemsScanned;
    // Left out when 0, which fromJson restores for a missing member, so the value survives a round
    // trip.
    if (m_itemsNotInspected != 0)
        object["itemsNotInspected"] = m_itemsNotInspected;
    // An empty array, not null, so that a report without findings still has the array fromJson
    // requires. Setting it here also fixes its place before the disclaimer.
    object["findings"] = nlohmann::ordered_json::array();
    object["disclaimer"] = m_disclaimer;
    return object;
}

// Rebuilds a report from the members toJson writes, keeping the findings in stored order. Details
// and campaigns that were shortened on writing stay shortened, so a reloaded report need not equal
// the one saved.
ForensicScanReport ForensicScanReport::fromJson(const nlohmann::json& object)
{
    using namespace ThreatJson;
    JsonReader::requireObject(object);
    Uuid id = requiredUuid(object, "id");
    auto timestamp = requiredDate(object, "timestamp");
    std::string scanKind = requiredText(object, "scanKind");
    std::string targetDescription = requiredText(object, "targetDescription");
    // Accepts the whole range of std::int64_t, negative values included; itemsNotInspected below
    // is held to 0 or more.
    auto integer = [&object](std::string_view key) {
        return JsonReader::readInt<std::int64_t>(JsonReader::requiredMember(object, key),
                                                 std::numeric_limits<std::int64_t>::min(),
                                                 std::numeric_limits<std::int64_t>::max(), key);
    };
    auto loadedIoCCount = integer("loadedIoCCount");
    auto loadedFeeds = JsonReader::readStringArray(JsonReader::requiredMember(object, "loadedFeeds"), "loadedFeeds");
    auto itemsScanned = integer("itemsScanned");
    std::int64_t itemsNotInspected = 0;
    if (const auto* member = JsonReader::optionalMember(object, "itemsNotInspected"))
        itemsNotInspected = JsonReader::readInt<std::int64_t>(*member, 0, std::numeric_limits<std::int64_t>::max(),
                                                              "itemsNotInspected");
    const auto& findingsJson = JsonReader::requiredMember(object, "findings");
    // Has to come before the loop: size() also answers for other JSON types, and gives 0 for null,
    // which would then pass as a report without findings.
    if (!findingsJson.is_array())
        JsonReader::throwTypeMismatch("findings", "an array", findingsJson);
    std::vector<ForensicFinding> findings;
    for (std::size_t i = 0; i < findingsJson.size(); ++i) {
        // The label carries the zero-based index, so the third finding is decoded under the name
        // findings[2].
        findings.push_back(decodeNested("findings[" + std::to_string(i) + "]",
                                        [&] { return ForensicFinding::fromJson(findingsJson[i]); }));
    }
    std::string disclaimer = requiredText(object, "disclaimer");
    return ForensicScanReport(id, timestamp, std::move(scanKind), std::move(targetDescription), loadedIoCCount,
                              std::move(loadedFeeds), itemsScanned, std::move(findings), std::move(disclaimer),
                              itemsNotInspected);
}

std::expected<std::string, std::string> ForensicScanReport::exportJSON() const
{
    // Only an encoding error becomes an error result; other exceptions, such as a failed
    // allocation, go on to the caller.
    try {
        // The findings are written one at a time, so that the export costs its text and one
        // finding's value however many the report holds.
        JsonWriter::StreamedArray findings{m_findings.size(),
                                           [this](std::size_t i) { return m_findings[i].toJson(); }};
        return JsonWriter::write(jsonWithoutFindings(), "findings", findings, JsonWriter::Style::prettySorted);
    } catch (const JsonWriter::EncodingError& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::string ForensicScanReport::exportMarkdown() const
{
    // The text is built line by line, each value made valid UTF-8 as it goes in: every value stands
    // between fixed ASCII texts or line ends, so this gives what repairing the whole text would,
    // without a second copy of it.
    std::string text;
    bool firstLine = true;
    // The line end goes before every line except the first, so the text does not finish with one:
    // lines a and b give a, line end, b. An empty list makes a blank line. The pieces are views,
    // often of temporary strings, which live until the call has copied them.
    auto line = [&](std::initializer_list<std::string_view> pieces) {
        if (!std::exchange(firstLine, false))
            text.push_back('\n');
        for (auto piece : pieces)
            text += piece;
    };
    auto valid = [](std::string_view value) { return UnicodeText::toValidUtf8(value); };
    auto number = [](std::int64_t value) { return std::to_string(value); };
    // Joined beforehand because the number of feeds varies while a line takes a fixed list of
    // pieces. Without feeds the line reads "(Feeds: )".
    std::string feeds;
    for (std::size_t i = 0; i < m_loadedFeeds.size(); ++i) {
        if (i > 0)
            feeds += ", ";
        feeds += valid(m_loadedFeeds[i]);
    }
    line({"# Sorvanite Spyware & Forensic Verification Report"});
    line({});
    line({"- **Timestamp:** ", Iso8601::format(m_timestamp)});
    line({"- **Scan Kind:** ", valid(m_scanKind)});
    line({"- **Target:** ", valid(m_targetDescription)});
    line({"- **Loaded STIX 2.1 IoCs:** ", number(m_loadedIoCCount), " (Feeds: ", feeds, ")"});
    line({"- **Items Inspected:** ", number(m_itemsScanned)});
    if (m_itemsNotInspected != 0) {
        line({"- **Items Not Inspected:** ", number(m_itemsNotInspected),
              " (the scan did not finish: what they hold is not in this report)"});
    }
    line({"- **Severity Summary:** Critical: ", number(criticalCount()), " | High: ", number(highCount()),
          " | Medium: ", number(mediumCount()), " | Info: ", number(infoCount())});
    line({});
    line({"## Findings"});
    line({});
    for (const auto& finding : m_findings) {
        line({"### [", rawValue(finding.severity()), "] ", valid(finding.title())});
        if (auto campaign = finding.matchedCampaign())
            line({"- **Category:** ", valid(finding.category()), " | Campaign: ", ForensicFinding::shownText(*campaign)});
        else
            line({"- **Category:** ", valid(finding.category())});
        // The target is written at full length, while details and campaign go through shownText:
        // details of 300 characters appear as their first 256 and the shortened mark. shownText
        // also repairs invalid UTF-8, so those two need no call of valid.
        line({"- **Target:** `", valid(finding.pathOrTarget()), "`"});
        line({"- **Details:** ", ForensicFinding::shownText(finding.details())});
        line({});
    }
    if (m_findings.empty())
        line({"No anomalies or IoC matches detected."});
    line({"## Scope & Honest Boundaries"});
    line({valid(m_disclaimer)});
    return text;
}

std::expected<ForensicScanReport::ExportedFiles, std::string>
ForensicScanReport::writeExports(const PrivateTemporaryFolder& folder) const
{
    // Encoded before anything is written, so that an encoding error leaves no file behind. If
    // writing the JSON file fails later, the Markdown file has already been written and is not
    // removed here.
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
