#include "forensics/BackupStoredCopies.h"

#include "base/FileDescriptor.h"
#include "base/UnicodeText.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

// The most folders whose listings are kept (fileIDs of a hostile catalogue may name any number).
constexpr std::size_t kMaximumListedFolders = 4096;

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

bool isRegularEntry(int folder, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;
    struct stat info {};
    return ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::optional<fs::path> BackupStoredCopies::find(const std::string& fileID) const
{
    if (fileID.empty() || fileID.find('/') != std::string::npos || fileID.find("..") != std::string::npos)
        return std::nullopt;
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
    auto holds = [&](const Listing& listed) { return !listed.complete || listed.regularFiles.contains(fileID); };
    {
        std::shared_lock lock(m_lock);
        if (auto known = m_listings.find(folderName); known != m_listings.end())
            return holds(*known->second);
    }
    std::unique_lock lock(m_lock);
    return holds(listing(folderName));
}

const BackupStoredCopies::Listing& BackupStoredCopies::listing(const std::string& folderName) const
{
    if (auto known = m_listings.find(folderName); known != m_listings.end())
        return *known->second;
    static const Listing unlisted;
    if (m_listings.size() >= kMaximumListedFolders)
        return unlisted;
    auto made = std::make_unique<Listing>();
    // O_NOFOLLOW: a link in place of the folder is no folder, as lstat says.
    fs::path folder = folderName.empty() ? m_backup : m_backup / folderName;
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folderName.empty() ? 0 : O_NOFOLLOW)));
    if (!descriptor) {
        // No such folder: nothing can be found in it.
        made->complete = !folderName.empty() && !isFolder(folder);
    } else if (std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(descriptor.get())); directory) {
        int fd = descriptor.release(); // now closed with the directory
        made->complete = true;
        errno = 0;
        while (const dirent* entry = ::readdir(directory.get())) {
            if (!isRegularEntry(fd, *entry))
                continue;
            if (m_listedNames >= maximumListedNames) {
                m_listedNames -= made->regularFiles.size();
                made->regularFiles.clear();
                made->complete = false;
                break;
            }
            made->regularFiles.emplace(entry->d_name);
            ++m_listedNames;
        }
        // A listing that a read error cut short proves no absence.
        if (errno != 0 && made->complete) {
            m_listedNames -= made->regularFiles.size();
            made->regularFiles.clear();
            made->complete = false;
        }
    }
    return *m_listings.emplace(folderName, std::move(made)).first->second;
}

} // namespace sorvanite
