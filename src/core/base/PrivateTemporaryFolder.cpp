#include "base/PrivateTemporaryFolder.h"

#include "base/AtomicFile.h"
#include "base/FolderNames.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanite {

namespace {

constexpr std::string_view kFolderPrefix = "sorvanite-";
constexpr std::size_t kSuffixLength = 6;
constexpr int kCreateTries = 8;

// "sorvanite-" and six characters of mkdtemp's alphabet: a launch's folder, or with a leading "."
// the hidden name it is made and marked under before it is renamed (a launch killed meanwhile
// leaves it so), and nothing else (not "sorvanite-display.XXXXXX", nor a file a user named so).
bool isLaunchFolderName(std::string_view name)
{
    if (name.starts_with('.'))
        name.remove_prefix(1);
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

// Writes the launch's mark into the open folder `folder`: the file of launchMarkName, 0600, with
// this process's id and a line end.
bool markAsLaunch(int folder)
{
    std::string name(PrivateTemporaryFolder::launchMarkName);
    FileDescriptor mark(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!mark)
        return false;
    std::string text = std::to_string(::getpid()) + "\n";
    return ::fchmod(mark.get(), 0600) == 0 && ::write(mark.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size())
        && mark.close();
}

// The process id a launch's mark inside the open folder `folder` names; nothing when the folder
// carries no mark of this user's launch (the mark a regular file, not a link, 0600, of one link,
// holding a positive decimal number and a line end).
std::optional<pid_t> launchMarkIn(int folder)
{
    std::string name(PrivateTemporaryFolder::launchMarkName);
    FileDescriptor mark(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!mark)
        return std::nullopt;
    struct stat info {};
    if (::fstat(mark.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 07777) != 0600 || info.st_nlink != 1 || info.st_size > 24)
        return std::nullopt;
    char text[32];
    ssize_t length = ::read(mark.get(), text, sizeof text);
    if (length < 2 || text[length - 1] != '\n')
        return std::nullopt;
    pid_t processID = 0;
    auto [end, error] = std::from_chars(text, text + length - 1, processID);
    if (error != std::errc() || end != text + length - 1 || processID <= 0)
        return std::nullopt;
    return processID;
}

// Removes everything inside the open folder `folder` except `kept`, through descriptors, never
// following a link; folders nested deeper than `depthLeft` stay. False when something stays.
bool removeContents(int folder, std::string_view kept, int depthLeft)
{
    auto names = folderNames(folder);
    if (!names)
        return false;
    std::erase(*names, kept);
    bool complete = true;
    for (const auto& name : *names) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            FileDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // A folder the launch locked down is still its own to empty.
            if (!inner || depthLeft <= 0 || ::fchmod(inner.get(), 0700) != 0
                || !removeContents(inner.get(), {}, depthLeft - 1)) {
                complete = false;
                continue;
            }
            complete = ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && complete;
        } else {
            complete = ::unlinkat(folder, name.c_str(), 0) == 0 && complete;
        }
    }
    return complete;
}

constexpr int kRemovalDepth = 128;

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
    std::vector<RemovedLaunch> removed = removeAbandonedIn(parent);
    auto failure = [&parent](std::string_view what) {
        return std::unexpected("Cannot create a private folder in " + parent.string() + ": " + std::string(what));
    };
    for (int tries = 0; tries < kCreateTries; ++tries) {
        // Made and locked under a name no launch removes, then given its own name.
        std::string staging = (parent / ".sorvanite-XXXXXX").string();
        if (!::mkdtemp(staging.data()))
            return failure(std::strerror(errno));
        ::chmod(staging.c_str(), 0700);
        errno = 0;
        FileDescriptor lock = lockFolder(staging, LOCK_SH);
        if (!lock || !markAsLaunch(lock.get())) {
            int error = errno;
            // Another launch's sweep holds or took the folder while it was still empty and
            // unlocked: it goes, and another name is made.
            if (error == ENOENT || error == EWOULDBLOCK) {
                ::rmdir(staging.c_str());
                continue;
            }
            std::string mark = staging + "/" + std::string(launchMarkName);
            ::unlink(mark.c_str());
            ::rmdir(staging.c_str());
            return failure(std::strerror(error));
        }
        std::string name = std::string(kFolderPrefix) + staging.substr(staging.size() - kSuffixLength);
        std::string path = (parent / name).string();
        if (renameWithoutReplacing(staging, path))
            return PrivateTemporaryFolder(std::filesystem::path(path), std::move(lock), std::move(removed));
        int error = errno;
        std::string mark = staging + "/" + std::string(launchMarkName);
        ::unlink(mark.c_str());
        ::rmdir(staging.c_str());
        if (error != EEXIST && error != ENOTEMPTY)
            return failure(std::strerror(error));
    }
    return failure("no free name");
}

std::vector<PrivateTemporaryFolder::RemovedLaunch>
PrivateTemporaryFolder::removeAbandonedIn(const std::filesystem::path& parent)
{
    std::vector<RemovedLaunch> removed;
    FileDescriptor parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder)
        return removed;
    std::vector<std::string> candidates;
    std::error_code error;
    std::filesystem::directory_iterator entries(parent, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (isLaunchFolderName(name))
            candidates.push_back(std::move(name));
    }
    for (auto& name : candidates) {
        FileDescriptor folder(::openat(parentFolder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            continue;
        struct stat info {};
        if (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
            || (info.st_mode & 07777) != 0700)
            continue;
        std::optional<pid_t> processID = launchMarkIn(folder.get());
        if (!processID) {
            // A launch killed after it made its hidden folder and before it marked it leaves it
            // empty. One that is still making its own holds the lock from before the mark is
            // written; one that has not yet taken it finds the folder gone and makes another.
            if (name.starts_with('.') && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0
                && folderNames(folder.get()).value_or(std::vector<std::string>{"?"}).empty())
                ::unlinkat(parentFolder.get(), name.c_str(), AT_REMOVEDIR);
            continue;
        }
        // Only a folder no process holds; held while the folder goes. The mark goes last, so a
        // folder that could not be emptied is still known for a launch's next time.
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (!removeContents(folder.get(), launchMarkName, kRemovalDepth))
            continue;
        std::string mark(launchMarkName);
        if (::unlinkat(folder.get(), mark.c_str(), 0) != 0 || ::unlinkat(parentFolder.get(), name.c_str(), AT_REMOVEDIR) != 0)
            continue;
        removed.push_back({std::move(name), *processID});
    }
    return removed;
}

PrivateTemporaryFolder::PrivateTemporaryFolder(std::filesystem::path path, FileDescriptor lock,
                                               std::vector<RemovedLaunch> removed)
    : m_path(std::move(path))
    , m_lock(std::move(lock))
    , m_creator(::getpid())
    , m_removedLaunches(std::move(removed))
{
}

PrivateTemporaryFolder::PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_lock(std::move(other.m_lock))
    , m_creator(other.m_creator)
    , m_removedLaunches(std::move(other.m_removedLaunches))
{
    other.m_path.clear();
}

PrivateTemporaryFolder& PrivateTemporaryFolder::operator=(PrivateTemporaryFolder&& other) noexcept
{
    if (this != &other) {
        removeOwnFolder();
        m_path = std::move(other.m_path);
        other.m_path.clear();
        m_lock = std::move(other.m_lock);
        m_creator = other.m_creator;
        m_removedLaunches = std::move(other.m_removedLaunches);
    }
    return *this;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    removeOwnFolder();
}

void PrivateTemporaryFolder::removeOwnFolder()
{
    if (m_path.empty() || m_creator != ::getpid())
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
