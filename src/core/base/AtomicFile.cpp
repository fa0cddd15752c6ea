/*
 * Replaces, reads, renames and removes files so that a reader of a name finds either the old
 * content or the new, not a half-written file. A write goes to a temporary in the same folder,
 * which is synced and renamed over the target before the folder itself is synced. A writer holds a
 * shared lock on the folder while its temporary exists; the sweep of leftovers takes the exclusive
 * lock without waiting, and so passes over temporaries still in use. The functions ending in At
 * work on an open folder descriptor and use the path beside it only for messages.
 */
#include "base/AtomicFile.h"

#include "base/FileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvanite::AtomicFile {
namespace {

// `error` is a parameter so that errno is captured at the call, before the string building here
// can change it.
std::string failure(std::string_view what, const std::filesystem::path& path, int error)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Loops because write() may take fewer bytes than asked: if the first call takes 60 of 100, the
// next one asks for the remaining 40. On false, errno still holds the cause, which writeAt() puts
// in its message.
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

// Makes the changes of names in the open `folder` lasting.
std::expected<void, std::string> syncOpenFolder(int folder, const std::filesystem::path& folderPath)
{
    if (::fsync(folder) != 0)
        return std::unexpected(failure("Cannot sync folder", folderPath, errno));
    return {};
}

std::expected<void, std::string> syncFolder(const std::filesystem::path& folder)
{
    auto fd = openFolder(folder);
    if (!fd)
        return std::unexpected(fd.error());
    return syncOpenFolder(fd->get(), folder);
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

// For "state" this gives ".state.tmp-". Writers and the sweep both build the prefix here; if they
// disagreed, leftovers would never be found.
std::string temporaryPrefix(std::string_view name) { return "." + std::string(name) + ".tmp-"; }

// The six random characters that end a temporary's name.
constexpr std::size_t temporarySuffixLength = 6;

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// A second descriptor of an open folder, so that its lock (flock locks belong to one open file)
// is this operation's own and ends when it does.
std::expected<FileDescriptor, std::string> reopenFolder(int folder, const std::filesystem::path& folderPath)
{
    FileDescriptor fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(failure("Cannot open folder", folderPath, errno));
    return fd;
}

// A new, empty file ".name.tmp-XXXXXX" in the folder, opened for writing; its name in `temporary`.
FileDescriptor createTemporary(int folder, std::string_view name, std::string& temporary)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Six characters out of 62 give about 57 billion names, so a clash is rare; after a hundred in
    // a row the search ends with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[temporarySuffixLength];
        if (RAND_bytes(random, static_cast<int>(sizeof random)) != 1) {
            // RAND_bytes() reports through OpenSSL's own error queue, so errno is set here for the
            // caller's message.
            errno = EIO;
            return FileDescriptor();
        }
        temporary = temporaryPrefix(name);
        for (auto byte : random)
            temporary += alphabet[byte % alphabet.size()];
        // O_EXCL fails on a name that exists, even as a link, so no existing file is ever opened
        // here. Mode 0600 keeps other users out until writeAt() sets the final mode.
        FileDescriptor fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a name clash is worth another try; any other error goes back as an empty descriptor
        // with errno set.
        if (fd || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return FileDescriptor();
}

// ownerOnly makes readOpened() refuse a file that another user owns or may write; anyone skips
// that check.
enum class Writers { anyone, ownerOnly };

// Takes the descriptor as the open call left it, even a failed one, so errno must not change
// between that call and this one. No value means that the file does not exist; an empty file gives
// empty bytes. The checks ask the open descriptor, so they concern the very file that is read,
// whatever its name points to by then.
std::expected<std::optional<Bytes>, ReadFailure> readOpened(FileDescriptor fd, const std::filesystem::path& path,
                                                            Writers writers = Writers::anyone,
                                                            std::size_t maximumBytes = SIZE_MAX)
{
    auto failed = [](std::string message) { return std::unexpected(ReadFailure{std::move(message)}); };
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<Bytes>{};
        return failed(failure("Cannot open", path, errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return failed(failure("Cannot inspect", path, errno));
    if (!S_ISREG(info.st_mode))
        return failed(failure("Not a regular file:", path, EINVAL));
    // The write bits of group and others both count: a file of the user's own with mode 0644
    // passes, one with 0664 is refused.
    if (writers == Writers::ownerOnly && (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0))
        return failed("Refusing file " + path.string() + ": "
                      + (info.st_uid != ::geteuid() ? "it belongs to user " + std::to_string(info.st_uid)
                                                    : std::string("other users may write it"))
                      + " (only a file of yours that no one else may write is read)");
    auto tooLarge = [&] {
        return std::unexpected(ReadFailure{
            "Refusing file " + path.string() + ": it holds more than " + std::to_string(maximumBytes) + " bytes",
            true});
    };
    // Turns away an oversized file before reading it. The loop below checks again, because the
    // file may grow meanwhile and some file systems, such as /proc, report a size of 0.
    if (static_cast<std::uintmax_t>(info.st_size) > maximumBytes)
        return tooLarge();

    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t result = ::read(fd.get(), buffer, sizeof buffer);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return failed(failure("Cannot read", path, errno));
        }
        if (result == 0)
            break;
        // Compares with the room left instead of adding, which could overflow. `bytes` never
        // exceeds the limit, so the subtraction cannot wrap. With a limit of 100000, a first read
        // of 65536 leaves room for 34464, and a second read of 40000 is refused.
        if (static_cast<std::size_t>(result) > maximumBytes - bytes.size())
            return tooLarge();
        bytes.insert(bytes.end(), buffer, buffer + result);
    }
    return std::optional<Bytes>(std::move(bytes));
}

} // namespace

// The folder must exist already; it is opened once, and writeAt() does the rest through that
// descriptor.
std::expected<void, std::string> write(const std::filesystem::path& folder, std::string_view name, ByteView bytes,
                                       mode_t mode)
{
    auto fd = openFolder(folder);
    if (!fd)
        return std::unexpected(fd.error());
    return writeAt(fd->get(), folder, name, bytes, mode);
}

// A failure up to the rename leaves the old target as it was. A failure of the final folder sync
// is different: the new content already stands under its name, but the error is returned because a
// crash could still undo the rename.
std::expected<void, std::string> writeAt(int folder, const std::filesystem::path& folderPath, std::string_view name,
                                         ByteView bytes, mode_t mode)
{
    // Held until the temporary is renamed or removed, so that a sweep of stale temporaries in
    // another process never takes this one.
    auto folderLock = reopenFolder(folder, folderPath);
    if (!folderLock)
        return std::unexpected(folderLock.error());
    // The lock is shared, so several writers can work at once; one waits only while a sweep holds
    // the exclusive lock.
    if (!lockFolder(*folderLock, LOCK_SH))
        return std::unexpected(failure("Cannot lock folder", folderPath, errno));

    std::filesystem::path target = folderPath / std::string(name);
    std::string temporary;
    FileDescriptor fd = createTemporary(folder, name, temporary);
    if (!fd)
        return std::unexpected(failure("Cannot create a temporary file in", folderPath, errno));

    auto abandon = [&](std::string_view what) {
        // Saved first, since closing and unlinking may overwrite errno.
        int error = errno;
        fd.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        return std::unexpected(failure(what, target, error));
    };
    // Unlike the mode given at creation, this one is not reduced by the umask.
    if (::fchmod(fd.get(), mode) != 0)
        return abandon("Cannot set the permissions of");
    if (!writeAll(fd.get(), bytes))
        return abandon("Cannot write");
    // The content must be on disk before the rename, or a crash could leave the target's name on
    // an empty or partial file.
    if (::fsync(fd.get()) != 0)
        return abandon("Cannot sync");
    // Closed explicitly because close() can report a delayed write error, as on network file
    // systems, while the old file is still in place.
    if (!fd.close())
        return abandon("Cannot close");
    if (::renameat(folder, temporary.c_str(), folder, std::string(name).c_str()) != 0)
        return abandon("Cannot replace");
    return syncOpenFolder(folderLock->get(), folderPath);
}

std::expected<std::size_t, std::string> removeStaleTemporaries(const std::filesystem::path& folder,
                                                               std::string_view name)
{
    // O_NOFOLLOW makes a link in the folder's place an error; a missing folder simply has nothing
    // to sweep.
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd) {
        if (errno == ENOENT)
            return 0;
        return std::unexpected(failure("Cannot open folder", folder, errno));
    }
    return removeStaleTemporariesAt(folderFd.get(), folder, name);
}

std::expected<std::size_t, std::string> removeStaleTemporariesAt(int folder, const std::filesystem::path& folderPath,
                                                                 std::string_view name)
{
    auto folderLock = reopenFolder(folder, folderPath);
    if (!folderLock)
        return std::unexpected(folderLock.error());
    // Granted only when no writer holds the shared lock, so a temporary found from here on was
    // left by a writer that ended without removing it. The lock lasts until this function returns,
    // which keeps new writers waiting.
    if (!lockFolder(*folderLock, LOCK_EX | LOCK_NB)) {
        if (errno == EWOULDBLOCK)
            return 0; // a writer is at work; its temporary is not stale
        return std::unexpected(failure("Cannot lock folder", folderPath, errno));
    }

    // The listing takes a descriptor of its own, which closedir() closes.
    auto listed = reopenFolder(folder, folderPath);
    if (!listed)
        return std::unexpected(listed.error());
    std::unique_ptr<DIR, CloseDirectory> entries(::fdopendir(listed->get()));
    if (!entries)
        return std::unexpected(failure("Cannot list folder", folderPath, errno));
    // The directory stream owns the descriptor from here on, and a second close could hit an
    // unrelated file that got the same number. Had fdopendir() failed, `listed` would still close
    // it.
    listed->release();

    const std::string prefix = temporaryPrefix(name);
    // Names are gathered first and removed afterwards, so that the folder does not change under
    // readdir().
    std::vector<std::string> stale;
    for (;;) {
        // readdir() returns null both at the end and on an error; only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(entries.get());
        if (!entry) {
            if (errno != 0)
                return std::unexpected(failure("Cannot list folder", folderPath, errno));
            break;
        }
        std::string_view entryName = entry->d_name;
        // The exact length spares longer names: for "a" the prefix ".a.tmp-" has 7 characters, so
        // only names of 13 match and ".a.tmp-notes.txt" stays.
        if (entryName.size() == prefix.size() + temporarySuffixLength && entryName.starts_with(prefix))
            stale.emplace_back(entryName);
    }

    std::size_t removed = 0;
    for (const auto& entry : stale) {
        // An entry that is already gone is no failure, but it is not counted either.
        if (::unlinkat(folder, entry.c_str(), 0) == 0)
            ++removed;
        else if (errno != ENOENT)
            return std::unexpected(failure("Cannot remove", folderPath / entry, errno));
    }
    if (removed > 0) {
        if (auto synced = syncOpenFolder(folderLock->get(), folderPath); !synced)
            return std::unexpected(synced.error());
    }
    return removed;
}

// A file that is already missing counts as removed, and the sync is skipped because no name
// changed.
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

std::expected<void, std::string> removeAt(int folder, const std::filesystem::path& folderPath, std::string_view name)
{
    if (::unlinkat(folder, std::string(name).c_str(), 0) != 0) {
        if (errno == ENOENT)
            return {};
        return std::unexpected(failure("Cannot remove", folderPath / std::string(name), errno));
    }
    return syncOpenFolder(folder, folderPath);
}

// Accepts a file of any owner and size, unlike readAt(), and passes on only the message of a
// failure.
std::expected<std::optional<Bytes>, std::string> read(const std::filesystem::path& path)
{
    // O_NONBLOCK: opening a FIFO planted in place of the file must not wait for a writer. It does
    // not change how a regular file is read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    auto bytes = readOpened(std::move(fd), path);
    if (!bytes)
        return std::unexpected(std::move(bytes.error().message));
    return std::move(*bytes);
}

// Refuses a file that another user owns or may write, or that holds more than `maximumBytes`. The
// open flags are those of read(), for the same reason.
std::expected<std::optional<Bytes>, ReadFailure> readAt(int folder, const std::filesystem::path& folderPath,
                                                        std::string_view name, std::size_t maximumBytes)
{
    std::filesystem::path path = folderPath / std::string(name);
    FileDescriptor fd(::openat(folder, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return readOpened(std::move(fd), path, Writers::ownerOnly, maximumBytes);
}

// Replaces an existing `to`. A missing `from` counts as success, so repeating a rename that
// already happened does no harm.
std::expected<void, std::string> renameAt(int folder, const std::filesystem::path& folderPath, std::string_view from,
                                          std::string_view to)
{
    if (::renameat(folder, std::string(from).c_str(), folder, std::string(to).c_str()) != 0) {
        if (errno == ENOENT)
            return {};
        return std::unexpected(failure("Cannot rename", folderPath / std::string(from), errno));
    }
    return syncOpenFolder(folder, folderPath);
}

std::expected<bool, std::string> renameAtIfFree(int folder, const std::filesystem::path& folderPath, std::string_view from,
                                                std::string_view to)
{
    // RENAME_NOREPLACE makes the check and the rename one step, so no other process can create
    // `to` in between. False means that `to` is taken and neither file was touched; true also
    // covers a missing `from`, when nothing was renamed.
    if (::renameat2(folder, std::string(from).c_str(), folder, std::string(to).c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == ENOENT)
            return true;
        if (errno == EEXIST)
            return false;
        return std::unexpected(failure("Cannot rename", folderPath / std::string(from), errno));
    }
    if (auto synced = syncOpenFolder(folder, folderPath); !synced)
        return std::unexpected(synced.error());
    return true;
}

std::expected<void, std::string> createPrivateFolder(const std::filesystem::path& folder, mode_t mode)
{
    std::error_code error;
    // The error is not looked at: if a parent is still missing, mkdir() fails and reports it.
    // `mode` applies to the last folder only, not to parents created here.
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    // An existing folder goes through the same checks as a new one. The umask may strip bits here,
    // so that 0770 under 022 becomes 0750; the chmod() at the end puts them back.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return std::unexpected(failure("Cannot create folder", folder, errno));
    // Whoever can write the parent can put a link in the folder's place at any moment, so the
    // folder is opened without following one, and it is checked and changed through that
    // descriptor only: a link swapped in after the open never has its target's mode changed. The
    // descriptor is a path one (O_PATH), which needs no permission on the folder itself, so a
    // folder of the user's own that its owner cannot read (0000, 0300) is repaired too.
    FileDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR)
            return std::unexpected(failure("Not a folder:", folder, ENOTDIR));
        return std::unexpected(failure("Cannot open folder", folder, errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(failure("Cannot inspect folder", folder, errno));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(failure("Not a folder:", folder, ENOTDIR));
    // Even root leaves the mode of another user's folder alone.
    if (info.st_uid != ::geteuid())
        return std::unexpected("Refusing folder " + folder.string() + ": it belongs to user "
                               + std::to_string(info.st_uid) + ", not to user " + std::to_string(::geteuid()));
    // A path descriptor takes no fchmod(); its name under /proc/self/fd stands for the folder it
    // was opened on, wherever that folder is now.
    std::string opened = "/proc/self/fd/" + std::to_string(fd.get());
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: 040755
    // becomes 0755, which differs from a wanted 0700 and is changed. A folder that already matches
    // is left alone.
    if ((info.st_mode & 07777) != mode && ::chmod(opened.c_str(), mode) != 0)
        return std::unexpected(failure("Cannot set the permissions of folder", folder, errno));
    return {};
}

} // namespace sorvanite::AtomicFile
