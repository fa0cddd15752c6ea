#pragma once

#include "base/Iso8601.h"
#include "base/JsonDecodingError.h"
#include "base/PrivateTemporaryFolder.h"
#include "base/Uuid.h"
#include "threat/ForensicFinding.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanite {

// The result of one forensic scan, with its findings most severe first. Immutable.
class ForensicScanReport {
public:
    static constexpr std::string_view markdownFileName = "sorvanite-mvt-report.md";
    static constexpr std::string_view jsonFileName = "sorvanite-mvt-report.json";

    struct ExportedFiles {
        std::filesystem::path markdown;
        std::filesystem::path json;
    };

    ForensicScanReport(Uuid id, Iso8601::TimePoint timestamp, std::string scanKind, std::string targetDescription,
                       std::int64_t loadedIoCCount, std::vector<std::string> loadedFeeds, std::int64_t itemsScanned,
                       std::vector<ForensicFinding> findings, std::string disclaimer,
                       std::int64_t itemsNotInspected = 0);

    // A stable sort, most severe first; findings of equal severity keep their order. Producers
    // sort with it before building a report.
    static std::vector<ForensicFinding> sortedBySeverity(std::vector<ForensicFinding> findings);

    const Uuid& id() const { return m_id; }
    Iso8601::TimePoint timestamp() const { return m_timestamp; }
    const std::string& scanKind() const { return m_scanKind; }
    const std::string& targetDescription() const { return m_targetDescription; }
    std::int64_t loadedIoCCount() const { return m_loadedIoCCount; }
    const std::vector<std::string>& loadedFeeds() const { return m_loadedFeeds; }
    std::int64_t itemsScanned() const { return m_itemsScanned; }
    const std::vector<ForensicFinding>& findings() const { return m_findings; }
    const std::string& disclaimer() const { return m_disclaimer; }
    // How many of the items the scan meant to inspect it could not (it ran out of memory): a
    // report with any is no clean result, whatever its findings.
    std::int64_t itemsNotInspected() const { return m_itemsNotInspected; }
    bool isComplete() const { return m_itemsNotInspected == 0; }

    // The matches (and other observations) of each severity: a finding that sums up matches not
    // listed one by one counts as many as it stands for.
    std::int64_t criticalCount() const { return count(FindingSeverity::critical); }
    std::int64_t highCount() const { return count(FindingSeverity::high); }
    std::int64_t mediumCount() const { return count(FindingSeverity::medium); }
    std::int64_t infoCount() const { return count(FindingSeverity::info); }

    bool operator==(const ForensicScanReport&) const = default;

    // "itemsNotInspected" is written only when there are any, and read as 0 when missing. Long
    // texts of findings are written as ForensicFinding::shownText gives them.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError.
    static ForensicScanReport fromJson(const nlohmann::json& object);

    // Pretty-printed UTF-8 JSON with sorted keys and ISO 8601 dates; byte-identical on every call.
    // Invalid UTF-8 in any text becomes U+FFFD.
    std::expected<std::string, std::string> exportJSON() const;

    // The Markdown report, lines joined with a line feed and none after the last. Values are
    // inserted unescaped; invalid UTF-8 becomes U+FFFD. A finding's details and campaign are
    // shown as ForensicFinding::shownText gives them, so each finding costs a bounded amount.
    // A scan that did not finish says so in a line after the number of items inspected.
    std::string exportMarkdown() const;

    // Writes both exports into the folder (mode 0600) under their fixed names.
    std::expected<ExportedFiles, std::string> writeExports(const PrivateTemporaryFolder& folder) const;

private:
    std::int64_t count(FindingSeverity severity) const;
    // toJson() with "findings" an empty array.
    nlohmann::ordered_json jsonWithoutFindings() const;

    Uuid m_id;
    Iso8601::TimePoint m_timestamp;
    std::string m_scanKind;
    std::string m_targetDescription;
    std::int64_t m_loadedIoCCount;
    std::vector<std::string> m_loadedFeeds;
    std::int64_t m_itemsScanned;
    std::vector<ForensicFinding> m_findings;
    std::string m_disclaimer;
    std::int64_t m_itemsNotInspected;
};

} // namespace sorvanite
