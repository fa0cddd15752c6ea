#pragma once

#include "base/OrderedParallelMap.h"
#include "forensics/ForensicFindings.h"

#include <filesystem>
#include <set>
#include <string>

namespace sorvanite {

class SpywareIoCEngine;

// The scan of one file or folder that the user picked. A folder holding a device backup goes
// whole to the backup scan; any other folder is walked (8 levels, 60,000 files). Every file gets
// name, path and digest checks, goes to the scanners its name, extension or header call for, and,
// when it is a text file of up to 8 MiB, has its text searched for indicator domains and IPv4
// addresses. Only reads. Files are scanned on up to `workers` threads; the report is the same
// whatever their number.
class FileAndFolderScanner {
public:
    explicit FileAndFolderScanner(const SpywareIoCEngine& engine, std::size_t workers = defaultWorkerCount())
        : m_engine(engine), m_workers(workers)
    {
    }

    ForensicScanReport scanDirectoryOrFile(const std::filesystem::path& target) const;

    // Lower-case extensions of SQLite files.
    static const std::set<std::string, std::less<>>& sqliteExtensions();

private:
    const SpywareIoCEngine& m_engine;
    std::size_t m_workers;
};

} // namespace sorvanite
