#pragma once

#include "threat/ForensicFinding.h"
#include "threat/ForensicScanReport.h"
#include "threat/SpywareMatch.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sorvanite {

class SpywareIoCEngine;

// The findings of one artifact or scan as they are gathered, and the keys of what was already
// reported, so that one indicator is reported once per artifact.
using FindingList = std::vector<ForensicFinding>;
using SeenKeys = std::unordered_set<std::string>;

namespace ForensicFindings {

// A finding with a fresh identifier (the nil UUID when the system random generator fails: the
// finding is kept, only its identifier is missing).
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, std::string pathOrTarget,
                     std::string details, std::optional<std::string> matchedCampaign = std::nullopt);

// "Matched '<quoted>' -> <campaign> (<source>)": how findings quote the match behind them.
std::string matchedText(std::string_view quoted, const SpywareMatch& match);

// Moves the findings of `found` to the end of `findings`, in order.
void append(FindingList& findings, FindingList found);

// The findings of one item (a file, a database, a catalogue entry): those that `scan` returns, or
// none when it throws, out of memory or otherwise, so that one item that cannot be read never
// sinks the scan around it.
template<typename Scan>
FindingList ofOneItem(Scan&& scan) noexcept
{
    try {
        return std::forward<Scan>(scan)();
    } catch (...) {
        return {};
    }
}

// A path as findings and reports name it: its bytes as UTF-8, invalid sequences replaced.
std::string pathText(const std::filesystem::path& path);

// True when a finding is critical or high.
bool hasCriticalOrHigh(const FindingList& findings);

// Sorts the findings most severe first (stable) and wraps them in a report with a fresh
// identifier, the current time and the engine's indicator count and feed names as they are now.
ForensicScanReport report(const SpywareIoCEngine& engine, std::string scanKind, std::string targetDescription,
                          std::int64_t itemsScanned, FindingList findings, std::string disclaimer);

} // namespace ForensicFindings

} // namespace sorvanite
