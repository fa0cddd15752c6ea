#include "base/PrivateTemporaryFolder.h"

#include "base/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanite {

namespace {

constexpr std::string_view kFolderPrefix = "sorvanite-";
constexpr std::size_t kSuffixLength = 6;
constexpr int kCreateTries = 8;

// "sorvanite-" and six characters of mkdtemp's alphabet: a launch's folder and nothing else (not
// "sorvanite-display.XXXXXX", nor a file a user named so).
bool isLaunchFolderName(std::string_view name)
{
    if (name.size() != kFolderPrefix.size() + kSuffixLength || !name.starts_with(kFolderPrefix))
        return false;
    return std::ranges::all_of(name.substr(kFolderPrefix.size()),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Opens the folder at `path` (never through a link) and locks it (flock `operation`) without
// waiting. Nothing when it is not a folder of this user or the lock is not to be had.
FileDescriptor lockFolder(const std::filesystem::path& path, int operation)
{
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return {};
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    if (::flock(folder.get(), operation | LOCK_NB) != 0)
        return {};
    return folder;
}

// Renames `from` to `to` unless something stands at `to`.
bool renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system without RENAME_NOREPLACE: the name is checked first.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

std::expected<PrivateTemporaryFolder, std::string> PrivateTemporaryFolder::create()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime && runtime[0] == '/' && std::filesystem::is_directory(runtime, error))
        return createIn(runtime);
    return createIn("/tmp");
}

std::expected<PrivateTemporaryFolder, std::string> PrivateTemporaryFolder::createIn(const std::filesystem::path& parent)
{
    removeAbandonedIn(parent);
    auto failure = [&parent](std::string_view what) {
        return std::unexpected("Cannot create a private folder in " + parent.string() + ": " + std::string(what));
    };
    for (int tries = 0; tries < kCreateTries; ++tries) {
        // Made and locked under a name no launch removes, then given its own name.
        std::string staging = (parent / ".sorvanite-XXXXXX").string();
        if (!::mkdtemp(staging.data()))
            return failure(std::strerror(errno));
        ::chmod(staging.c_str(), 0700);
        FileDescriptor lock = lockFolder(staging, LOCK_SH);
        if (!lock) {
            int error = errno;
            ::rmdir(staging.c_str());
            return failure(std::strerror(error));
        }
        std::string name = std::string(kFolderPrefix) + staging.substr(staging.size() - kSuffixLength);
        std::string path = (parent / name).string();
        if (renameWithoutReplacing(staging, path))
            return PrivateTemporaryFolder(std::filesystem::path(path), std::move(lock));
        int error = errno;
        ::rmdir(staging.c_str());
        if (error != EEXIST && error != ENOTEMPTY)
            return failure(std::strerror(error));
    }
    return failure("no free name");
}

std::vector<std::string> PrivateTemporaryFolder::removeAbandonedIn(const std::filesystem::path& parent)
{
    std::vector<std::string> candidates;
    std::error_code error;
    std::filesystem::directory_iterator entries(parent, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (isLaunchFolderName(name))
            candidates.push_back(std::move(name));
    }
    std::vector<std::string> removed;
    for (auto& name : candidates) {
        // Only a folder no process holds; held while the folder goes.
        FileDescriptor lock = lockFolder(parent / name, LOCK_EX);
        if (!lock)
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(parent / name, ignored);
        removed.push_back(std::move(name));
    }
    return removed;
}

PrivateTemporaryFolder::PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_lock(std::move(other.m_lock))
{
    other.m_path.clear();
}

PrivateTemporaryFolder& PrivateTemporaryFolder::operator=(PrivateTemporaryFolder&& other) noexcept
{
    if (this != &other) {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
        m_path = std::move(other.m_path);
        other.m_path.clear();
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    if (m_path.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

bool PrivateTemporaryFolder::isValidFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> PrivateTemporaryFolder::writeFile(std::string_view name,
                                                                                    ByteView bytes) const
{
    if (!isValidFileName(name))
        return std::unexpected("Invalid file name \"" + std::string(name) + "\"");
    if (auto written = AtomicFile::write(m_path, name, bytes, 0600); !written)
        return std::unexpected(written.error());
    return m_path / std::string(name);
}

void PrivateTemporaryFolder::removeFile(std::string_view name) const
{
    if (m_path.empty() || !isValidFileName(name))
        return;
    std::error_code ignored;
    std::filesystem::remove(m_path / std::string(name), ignored);
}

} // namespace sorvanite
