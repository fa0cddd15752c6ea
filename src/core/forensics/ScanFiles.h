#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

// File functions that the forensic scans share. Like the scans they only read.
namespace sorvanite::ScanFiles {

// The statement of limits that closes every file, folder and backup scan report.
inline constexpr std::string_view scanDisclaimer =
    "Sorvanite MVT-style triage performs read-only user-space checks and STIX 2.1 IoC matching. Absence of "
    "findings does not guarantee absence of zero-day kernel or root-level compromise; full iOS/Android mobile "
    "device verification requires Amnesty International's official MVT CLI.";

// The regular files below `folder`, at most `maxDepth` levels down (a file directly inside has
// depth 1) and at most `maxItems` of them, depth first, each folder's entries in name order.
// Symbolic links are neither listed nor followed; folders are entered but not listed; the contents
// of packages (folders named like an app, framework or other bundle) are not entered. A folder
// that cannot be read is passed over; one that cannot be opened at all gives an empty list.
std::vector<std::filesystem::path> boundedFileList(const std::filesystem::path& folder, std::size_t maxDepth,
                                                   std::size_t maxItems);

// The length of a database file's header: "SQLite format 3" and a zero byte.
inline constexpr std::size_t sqliteHeaderBytes = 16;

// True when the file starts with the 16 bytes "SQLite format 3" and a zero byte.
bool isSQLiteFile(const std::filesystem::path& path);
// The same for the file's first bytes, already read (sqliteHeaderBytes of them when the file has
// as many).
bool isSQLiteHeader(std::string_view firstBytes);

} // namespace sorvanite::ScanFiles
