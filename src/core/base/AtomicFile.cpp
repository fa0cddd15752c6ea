#include "base/AtomicFile.h"

#include "base/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::expected<void, std::string> syncFolder(const std::filesystem::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(failure("Cannot open folder", folder, errno));
    if (::fsync(fd.get()) != 0)
        return std::unexpected(failure("Cannot sync folder", folder, errno));
    return {};
}

} // namespace

std::expected<void, std::string> write(const std::filesystem::path& folder, std::string_view name, ByteView bytes,
                                       mode_t mode)
{
    std::filesystem::path target = folder / std::string(name);
    std::string temporary = (folder / ("." + std::string(name) + ".tmp-XXXXXX")).string();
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
    return syncFolder(folder);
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
