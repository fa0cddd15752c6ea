#pragma once

#include "forensics/ForensicFindings.h"

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace sorvanite {

class SpywareIoCEngine;

// Reads SQLite databases found on a device, read-only, and reports every cell that matches an
// indicator: any database cell by cell, and the message, browsing-history and data-usage databases
// by their known layout. Each call keeps its own findings and seen keys; all findings are critical.
// Every row is read (up to each statement's own limit) however many of them match.
// An unreadable file, a missing table or column, or a failing statement contributes nothing.
class DatabaseArtifactScanner {
public:
    // A list holds at most this many findings, besides the first of each indicator met past them
    // and those that sum up the matches left out, one per indicator.
    static constexpr std::size_t findingLimit = 60;

    explicit DatabaseArtifactScanner(const SpywareIoCEngine& engine) : m_engine(engine) {}

    // Every table, every row (at most 200,000 a table), every text and blob cell.
    FindingList scanSQLiteArtifact(const std::filesystem::path& path) const;
    // Message texts and attributed bodies, and sender handles as e-mail addresses.
    FindingList scanSMSDatabase(const std::filesystem::path& path, std::string_view label) const;
    // Visited addresses.
    FindingList scanSafariHistoryDatabase(const std::filesystem::path& path, std::string_view label) const;
    // Names and bundle identifiers of processes that used the network.
    FindingList scanDataUsageDatabase(const std::filesystem::path& path, std::string_view label) const;

    // Lower-case column names whose text cells are checked as process, bundle or file names.
    static const std::set<std::string, std::less<>>& processColumns();

private:
    const SpywareIoCEngine& m_engine;
};

} // namespace sorvanite
