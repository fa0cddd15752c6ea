#include "base/AtomicFile.h"

#include "base/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvanite::AtomicFile {
namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int error)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool writeAll(int fd, ByteView bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

std::expected<FileDescriptor, std::string> openFolder(const std::filesystem::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(failure("Cannot open folder", folder, errno));
    return fd;
}

std::expected<void, std::string> syncFolder(const std::filesystem::path& folder)
{
    auto fd = openFolder(folder);
    if (!fd)
        return std::unexpected(fd.error());
    if (::fsync(fd->get()) != 0)
        return std::unexpected(failure("Cannot sync folder", folder, errno));
    return {};
}

// flock(2), retried when a signal interrupts the wait.
bool lockFolder(const FileDescriptor& folder, int operation)
{
    int result;
    do
        result = ::flock(folder.get(), operation);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

std::string temporaryPrefix(std::string_view name) { return "." + std::string(name) + ".tmp-"; }

// mkostemp's six random characters.
constexpr std::size_t temporarySuffixLength = 6;

} // namespace

std::expected<void, std::string> write(const std::filesystem::path& folder, std::string_view name, ByteView bytes,
                                       mode_t mode)
{
    // Held until the temporary is renamed or removed, so that a sweep of stale temporaries in
    // another process never takes this one.
    auto folderLock = openFolder(folder);
    if (!folderLock)
        return std::unexpected(folderLock.error());
    if (!lockFolder(*folderLock, LOCK_SH))
        return std::unexpected(failure("Cannot lock folder", folder, errno));

    std::filesystem::path target = folder / std::string(name);
    std::string temporary = (folder / (temporaryPrefix(name) + "XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return std::unexpected(failure("Cannot create a temporary file in", folder, errno));

    auto abandon = [&](std::string_view what) {
        int error = errno;
        fd.reset();
        ::unlink(temporary.c_str());
        return std::unexpected(failure(what, target, error));
    };
    if (::fchmod(fd.get(), mode) != 0)
        return abandon("Cannot set the permissions of");
    if (!writeAll(fd.get(), bytes))
        return abandon("Cannot write");
    if (::fsync(fd.get()) != 0)
        return abandon("Cannot sync");
    if (!fd.close())
        return abandon("Cannot close");
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return abandon("Cannot replace");
    if (::fsync(folderLock->get()) != 0)
        return std::unexpected(failure("Cannot sync folder", folder, errno));
    return {};
}

std::expected<std::size_t, std::string> removeStaleTemporaries(const std::filesystem::path& folder,
                                                               std::string_view name)
{
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd) {
        if (errno == ENOENT)
            return 0;
        return std::unexpected(failure("Cannot open folder", folder, errno));
    }
    if (!lockFolder(folderFd, LOCK_EX | LOCK_NB)) {
        if (errno == EWOULDBLOCK)
            return 0; // a writer is at work; its temporary is not stale
        return std::unexpected(failure("Cannot lock folder", folder, errno));
    }

    const std::string prefix = temporaryPrefix(name);
    std::vector<std::string> stale;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        std::string entry = entries->path().filename().string();
        if (entry.size() == prefix.size() + temporarySuffixLength && entry.starts_with(prefix))
            stale.push_back(std::move(entry));
    }
    if (error)
        return std::unexpected(failure("Cannot list folder", folder, error.value()));

    std::size_t removed = 0;
    for (const auto& entry : stale) {
        if (::unlinkat(folderFd.get(), entry.c_str(), 0) == 0)
            ++removed;
        else if (errno != ENOENT)
            return std::unexpected(failure("Cannot remove", folder / entry, errno));
    }
    if (removed > 0 && ::fsync(folderFd.get()) != 0)
        return std::unexpected(failure("Cannot sync folder", folder, errno));
    return removed;
}

std::expected<void, std::string> remove(const std::filesystem::path& folder, std::string_view name)
{
    std::filesystem::path target = folder / std::string(name);
    if (::unlink(target.c_str()) != 0) {
        if (errno == ENOENT)
            return {};
        return std::unexpected(failure("Cannot remove", target, errno));
    }
    return syncFolder(folder);
}

std::expected<std::optional<Bytes>, std::string> read(const std::filesystem::path& path)
{
    // O_NONBLOCK: opening a FIFO planted in place of the file must not wait for a writer. It does
    // not change how a regular file is read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<Bytes>{};
        return std::unexpected(failure("Cannot open", path, errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(failure("Cannot inspect", path, errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(failure("Not a regular file:", path, EINVAL));

    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t result = ::read(fd.get(), buffer, sizeof buffer);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(failure("Cannot read", path, errno));
        }
        if (result == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + result);
    }
    return std::optional<Bytes>(std::move(bytes));
}

std::expected<void, std::string> createPrivateFolder(const std::filesystem::path& folder, mode_t mode)
{
    std::error_code error;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return std::unexpected(failure("Cannot create folder", folder, errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(failure("Cannot inspect folder", folder, errno));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(failure("Not a folder:", folder, ENOTDIR));
    if ((info.st_mode & 07777) != mode && ::chmod(folder.c_str(), mode) != 0)
        return std::unexpected(failure("Cannot set the permissions of folder", folder, errno));
    return {};
}

} // namespace sorvanite::AtomicFile
