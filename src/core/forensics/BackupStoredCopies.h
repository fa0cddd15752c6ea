#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace sorvanite {

// Finds the stored copy of a catalogued file in a device backup: {backup}/{first two characters}/
// {fileID}, else {backup}/{fileID}. A fileID that is empty or holds "/" or ".." names nothing, and
// neither the two-character folder nor the copy may be a link, so a copy always lies inside the
// backup.
//
// Most catalogued files have no copy. Rather than ask the file system two or three times per
// entry, the backup and each of its folders are listed once, on the first look-up, and a copy is
// looked for among the regular files listed; a copy found is checked on disk again before it is
// handed out. Listings hold at most maximumListedNames names in all, of at most
// maximumListedFolders folders: a folder beyond that is asked entry by entry, as a folder that
// cannot be listed is. Safe to call from several threads at once: once made, the listings are
// only read, without a lock.
class BackupStoredCopies {
public:
    static constexpr std::size_t maximumListedNames = 100'000;
    static constexpr std::size_t maximumListedFolders = 4096;

    explicit BackupStoredCopies(std::filesystem::path backup) : m_backup(std::move(backup)) {}

    std::optional<std::filesystem::path> find(const std::string& fileID) const;

private:
    // Looks names up by string_view without building a string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using Names = std::unordered_set<std::string, NameHash, std::equal_to<>>;
    // The names of the regular files of a folder; complete when the folder was listed to its end
    // within the budget.
    struct Listing {
        bool complete = false;
        Names regularFiles;
    };
    // The backup's listing, then each of its folders'.
    void listBackup() const;
    // Lists the folder open at `folder` (closed here), within the budget of names left.
    Listing listing(int folder) const;
    // Whether {backup}/{folderName}/{fileID} (or {backup}/{fileID} for an empty folder name) may
    // be a regular file: false only when the listings say it is not.
    bool mayHold(const std::string& folderName, const std::string& fileID) const;

    std::filesystem::path m_backup;
    mutable std::once_flag m_listed;
    // Made once under m_listed, then only read. The key "" is the backup itself.
    mutable std::unordered_map<std::string, Listing, NameHash, std::equal_to<>> m_listings;
    // Whether every folder of the backup is in m_listings: a name that is not is then no folder.
    mutable bool m_allFoldersListed = false;
    mutable std::size_t m_listedNames = 0;
};

} // namespace sorvanite
