#include "forensics/BackupStoredCopies.h"

#include "base/FileDescriptor.h"
#include "base/UnicodeText.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// The directory stream of an open folder, which then owns the descriptor; null when there is none.
Directory directoryOf(FileDescriptor descriptor)
{
    if (!descriptor)
        return nullptr;
    Directory directory(::fdopendir(descriptor.get()));
    if (directory)
        descriptor.release(); // now closed with the directory
    return directory;
}

// Whether the entry is of the file type `type` (S_IFREG, S_IFDIR), a link being none of them.
bool isEntryOfType(int folder, const dirent& entry, mode_t type)
{
    if (entry.d_type != DT_UNKNOWN)
        return static_cast<mode_t>(DTTOIF(entry.d_type)) == type;
    struct stat info {};
    return ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && (info.st_mode & S_IFMT) == type;
}

bool isDotOrDotDot(std::string_view name)
{
    return name == "." || name == "..";
}

} // namespace

std::optional<fs::path> BackupStoredCopies::find(const std::string& fileID) const
{
    if (fileID.empty() || fileID.find('/') != std::string::npos || fileID.find("..") != std::string::npos)
        return std::nullopt;
    std::call_once(m_listed, [this] { listBackup(); });
    std::string folderName = UnicodeText::graphemePrefix(fileID, 2);
    if (mayHold(folderName, fileID)) {
        fs::path folder = m_backup / folderName;
        if (isFolder(folder) && isRegularFile(folder / fileID))
            return folder / fileID;
    }
    if (mayHold({}, fileID) && isRegularFile(m_backup / fileID))
        return m_backup / fileID;
    return std::nullopt;
}

bool BackupStoredCopies::mayHold(const std::string& folderName, const std::string& fileID) const
{
    if (auto known = m_listings.find(folderName); known != m_listings.end())
        return !known->second.complete || known->second.regularFiles.contains(fileID);
    // A name that the backup's whole listing gave as no folder (a link, a file, nothing) holds
    // no copy.
    return !m_allFoldersListed;
}

void BackupStoredCopies::listBackup() const
{
    // The backup itself may be reached through a link; its folders may not.
    Directory backup = directoryOf(FileDescriptor(::open(m_backup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    // A listing that failed part way (out of memory) starts again at the next look-up.
    m_listings.clear();
    m_listedNames = 0;
    if (!backup)
        return; // nothing is known: each look-up asks the file system
    int backupFolder = ::dirfd(backup.get());
    Listing& top = m_listings[std::string()];
    top.complete = true;
    std::vector<std::string> folders;
    bool foldersComplete = true;
    errno = 0;
    while (const dirent* entry = ::readdir(backup.get())) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        if (isEntryOfType(backupFolder, *entry, S_IFDIR)) {
            if (folders.size() < maximumListedFolders)
                folders.emplace_back(entry->d_name);
            else
                foldersComplete = false;
        } else if (top.complete && isEntryOfType(backupFolder, *entry, S_IFREG)) {
            if (m_listedNames >= maximumListedNames) {
                m_listedNames -= top.regularFiles.size();
                top.regularFiles.clear();
                top.complete = false;
            } else {
                top.regularFiles.emplace(entry->d_name);
                ++m_listedNames;
            }
        }
    }
    // A listing that a read error cut short proves no absence.
    if (errno != 0) {
        m_listedNames -= top.regularFiles.size();
        top.regularFiles.clear();
        top.complete = false;
        foldersComplete = false;
    }
    for (const auto& name : folders) {
        // O_NOFOLLOW: a link put in place of the folder since it was listed is no folder.
        int folder = ::openat(backupFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        m_listings.insert_or_assign(name, listing(folder));
    }
    m_allFoldersListed = foldersComplete;
}

BackupStoredCopies::Listing BackupStoredCopies::listing(int folder) const
{
    Listing made;
    Directory directory = directoryOf(FileDescriptor(folder));
    if (!directory)
        return made; // not listed: asked entry by entry
    made.complete = true;
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (!isEntryOfType(::dirfd(directory.get()), *entry, S_IFREG))
            continue;
        if (m_listedNames >= maximumListedNames) {
            made.complete = false;
            break;
        }
        made.regularFiles.emplace(entry->d_name);
        ++m_listedNames;
    }
    // A listing that a read error or the budget cut short proves no absence.
    if (errno != 0 || !made.complete) {
        m_listedNames -= made.regularFiles.size();
        made.regularFiles.clear();
        made.complete = false;
    }
    return made;
}

} // namespace sorvanite
