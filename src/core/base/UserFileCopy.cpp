#include "base/UserFileCopy.h"

#include "base/FileDescriptor.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <utility>

namespace sorvanite::UserFileCopy {
namespace {

bool isSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string failure(const std::filesystem::path& destination, std::string_view what)
{
    return destination.string() + ": " + std::string(what);
}

std::string failure(const std::filesystem::path& destination, std::string_view what, int error)
{
    return failure(destination, std::string(what) + ": " + std::strerror(error));
}

// Writes the whole of `source` (read from its start) to `target`.
std::expected<void, std::string> copyBytes(int source, int target, const std::filesystem::path& destination)
{
    if (::lseek(source, 0, SEEK_SET) != 0)
        return std::unexpected(failure(destination, "cannot read the file to copy", errno));
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(failure(destination, "cannot read the file to copy", errno));
        if (got == 0)
            return {};
        for (ssize_t written = 0; written < got;) {
            ssize_t result = ::write(target, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0)
                return std::unexpected(failure(destination, "cannot write", errno));
            written += result;
        }
    }
}

// Ends a write into `target`: what close() reports (a full disk on a network file system) counts.
std::expected<void, std::string> finish(FileDescriptor& target, const std::filesystem::path& destination)
{
    if (!target.close())
        return std::unexpected(failure(destination, "cannot write", errno));
    return {};
}

enum class Ownership { asItMay, exactly };

// Why a new file could not take the destination's place: its folder takes no new file, the owner
// could not be kept, the name could not be replaced; none for a copy that failed on its way.
struct PlaceRefused {
    bool refused = false;
};

// A new file with the copy, made beside `destination` and renamed over it: the name then holds a
// file of its own, whatever was there (a link, a file the process may not open for writing).
// `unwritable` says why, should the folder take no new file either.
std::expected<void, std::string> replaceWithNewFile(int source, const std::filesystem::path& destination, mode_t mode,
                                                    std::optional<std::pair<uid_t, gid_t>> owner,
                                                    std::string_view unwritable, Ownership ownership = Ownership::asItMay,
                                                    PlaceRefused* place = nullptr)
{
    auto refusePlace = [&](std::string text) {
        if (place)
            place->refused = true;
        return std::unexpected(std::move(text));
    };
    std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
    // A short name of its own: one made from the destination's could pass the longest a name may be.
    std::string pattern = (folder / ".sorvanite-copy-XXXXXX").string();
    FileDescriptor temporary(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!temporary)
        return refusePlace(failure(destination, unwritable, errno));
    // The owner first: a change of owner may take bits from the mode. Only a process that may give
    // files away keeps another user's file theirs; where the owner must stay exactly, a file that
    // cannot have it is not put in the file's place.
    std::expected<void, std::string> written;
    if (owner && ::fchown(temporary.get(), owner->first, owner->second) != 0 && ownership == Ownership::exactly)
        written = refusePlace(failure(destination, "cannot keep its owner", errno));
    if (written)
        written = copyBytes(source, temporary.get(), destination);
    if (written && ::fchmod(temporary.get(), mode) != 0)
        written = std::unexpected(failure(destination, "cannot set its permissions", errno));
    if (written)
        written = finish(temporary, destination);
    if (written && ::rename(pattern.c_str(), destination.c_str()) != 0)
        written = refusePlace(failure(destination, "cannot replace it", errno));
    if (!written)
        ::unlink(pattern.c_str());
    return written;
}

std::expected<void, std::string> writeNewFile(int source, int target, const std::filesystem::path& destination,
                                              mode_t mode)
{
    FileDescriptor file(target);
    struct stat made {};
    (void)::fstat(file.get(), &made);
    // Made under the process's own mask: the mode the user's gives is set here.
    std::expected<void, std::string> written;
    if (::fchmod(file.get(), mode) != 0)
        written = std::unexpected(failure(destination, "cannot set its permissions", errno));
    if (written)
        written = copyBytes(source, file.get(), destination);
    if (written)
        written = finish(file, destination);
    // A copy that failed (a full disk) leaves no part of itself: the file it made goes, while
    // the name still holds that file.
    struct stat there {};
    if (!written && ::lstat(destination.c_str(), &there) == 0 && isSameFile(there, made))
        ::unlink(destination.c_str());
    return written;
}

// Writes into the regular file `target` (already open) as cp does: emptied, then written.
std::expected<void, std::string> writeIntoFile(int source, FileDescriptor target, const std::filesystem::path& destination,
                                               const struct stat& sourceInfo)
{
    struct stat info {};
    if (::fstat(target.get(), &info) != 0)
        return std::unexpected(failure(destination, "cannot read its state", errno));
    if (std::string kind = refusedKindOf(info.st_mode); !kind.empty())
        return std::unexpected(failure(destination, "it is " + kind + ", not a file; a copy is saved only as a file"));
    if (isSameFile(info, sourceInfo))
        return std::unexpected(failure(destination, "it is the file to copy itself"));
    // Never a set-user or set-group bit on browser content, whatever the file had.
    if ((info.st_mode & (S_ISUID | S_ISGID)) != 0 && ::fchmod(target.get(), info.st_mode & 0777) != 0)
        return std::unexpected(failure(destination, "cannot set its permissions", errno));
    if (::ftruncate(target.get(), 0) != 0)
        return std::unexpected(failure(destination, "cannot write", errno));
    // Opened without waiting (for a named pipe put in its place meanwhile): writes wait as usual.
    int flags = ::fcntl(target.get(), F_GETFL);
    if (flags < 0 || ::fcntl(target.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(failure(destination, "cannot write", errno));
    auto written = copyBytes(source, target.get(), destination);
    if (!written)
        return written;
    return finish(target, destination);
}

} // namespace

std::string refusedKindOf(mode_t mode)
{
    if (S_ISREG(mode) || S_ISLNK(mode))
        return {};
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

std::expected<void, std::string> copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      mode_t newFileMode)
{
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat sourceInfo {};
    if (!input || ::fstat(input.get(), &sourceInfo) != 0)
        return std::unexpected(failure(destination, "the file to copy (" + source.string() + ") cannot be read", errno));
    if (!S_ISREG(sourceInfo.st_mode))
        return std::unexpected(failure(destination, "the file to copy (" + source.string() + ") is not a file"));
    // What is at the destination may change between a look and an open: each open is checked, and
    // a change seen there is looked at again, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat info {};
        if (::lstat(destination.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return std::unexpected(failure(destination, "cannot reach it", errno));
            int made = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (made >= 0)
                return writeNewFile(input.get(), made, destination, newFileMode);
            if (errno == EEXIST)
                continue;
            return std::unexpected(failure(destination, "cannot make it", errno));
        }
        if (S_ISLNK(info.st_mode))
            return replaceWithNewFile(input.get(), destination, newFileMode, std::nullopt, "cannot write into its folder");
        if (std::string kind = refusedKindOf(info.st_mode); !kind.empty())
            return std::unexpected(failure(destination, "it is " + kind + ", not a file; a copy is saved only as a file"));
        FileDescriptor output(::open(destination.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A file of one name only, which a new file in its place can stand for whole (its mode and
        // owner): the copy is written beside it first, so that a copy that fails (a full disk)
        // leaves the file as it was. Where no new file can take its place (a folder the user may
        // not write), it is written into, as one with hard links is.
        if (output && S_ISREG(info.st_mode) && info.st_nlink == 1 && !isSameFile(info, sourceInfo)) {
            PlaceRefused place;
            auto replaced = replaceWithNewFile(input.get(), destination, info.st_mode & 0777,
                                               std::pair<uid_t, gid_t>{info.st_uid, info.st_gid}, "cannot write into its folder",
                                               Ownership::exactly, &place);
            if (replaced || !place.refused)
                return replaced;
        }
        if (output)
            return writeIntoFile(input.get(), std::move(output), destination, sourceInfo);
        if (errno == EACCES || errno == EPERM || errno == ETXTBSY) {
            return replaceWithNewFile(input.get(), destination, info.st_mode & 0777,
                                      std::pair<uid_t, gid_t>{info.st_uid, info.st_gid}, "cannot write it");
        }
        // A link or a pipe put in the file's place meanwhile, or the file gone: looked at again.
        if (errno == ELOOP || errno == ENXIO || errno == ENOENT)
            continue;
        return std::unexpected(failure(destination, "cannot open it", errno));
    }
    return std::unexpected(failure(destination, "it keeps changing while it is written"));
}

} // namespace sorvanite::UserFileCopy
