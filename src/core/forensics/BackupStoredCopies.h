#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <shared_mutex>
#include <optional>
#include <set>
#include <string>

namespace sorvanite {

// Finds the stored copy of a catalogued file in a device backup: {backup}/{first two characters}/
// {fileID}, else {backup}/{fileID}. A fileID that is empty or holds "/" or ".." names nothing, and
// neither the two-character folder nor the copy may be a link, so a copy always lies inside the
// backup.
//
// Most catalogued files have no copy. Rather than ask the file system two or three times per
// entry, each folder is listed once, on first use, and a copy is looked for among the regular
// files listed; a copy found is checked on disk again before it is handed out. Listings hold at
// most maximumListedNames names in all: a folder beyond that is asked entry by entry, as a folder
// that cannot be listed is. Safe to call from several threads at once.
class BackupStoredCopies {
public:
    static constexpr std::size_t maximumListedNames = 100'000;

    explicit BackupStoredCopies(std::filesystem::path backup) : m_backup(std::move(backup)) {}

    std::optional<std::filesystem::path> find(const std::string& fileID) const;

private:
    // The names of the regular files of a folder, or none when the folder is no folder (or a
    // link) or cannot be listed within the budget.
    struct Listing {
        bool complete = false;
        std::set<std::string, std::less<>> regularFiles;
    };
    // Lists the folder unless it was listed already; the caller holds the lock exclusively.
    const Listing& listing(const std::string& folderName) const;
    // Whether {backup}/{folderName}/{fileID} (or {backup}/{fileID} for an empty folder name) may
    // be a regular file: false only when a complete listing says it is not.
    bool mayHold(const std::string& folderName, const std::string& fileID) const;

    std::filesystem::path m_backup;
    mutable std::shared_mutex m_lock; // guards the listings
    mutable std::map<std::string, std::unique_ptr<Listing>, std::less<>> m_listings;
    mutable std::size_t m_listedNames = 0;
};

} // namespace sorvanite
