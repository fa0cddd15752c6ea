#pragma once

#include "base/OrderedParallelMap.h"
#include "forensics/ForensicFindings.h"

#include <filesystem>

namespace sorvanite {

class SpywareIoCEngine;

// Scans a device backup folder the way the mobile verification toolkit reads one: the manifest's
// encryption flag, every path of the catalogue database "Manifest.db" against the indicators, a
// digest of every stored copy it can find, and the databases, profiles, shutdown logs and crash
// reports among them handed to their scanners. Only reads: the catalogue is opened read-only and
// immutable, and no stored copy is ever looked for outside the backup folder. Catalogue entries
// are inspected on up to `workers` threads; the report is the same whatever their number.
class BackupScanner {
public:
    explicit BackupScanner(const SpywareIoCEngine& engine, std::size_t workers = defaultWorkerCount())
        : m_engine(engine), m_workers(workers)
    {
    }

    ForensicScanReport scanIOSBackup(const std::filesystem::path& backup) const;

    // The medium "Backup is Encrypted" finding when the property list's root dictionary holds
    // "IsEncrypted" as the Boolean true; nothing otherwise (also when it cannot be read).
    static FindingList inspectBackupManifest(const std::filesystem::path& manifestPlist);

private:
    const SpywareIoCEngine& m_engine;
    std::size_t m_workers;
};

} // namespace sorvanite
