#include "base/KeyValueStore.h"

#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvanite {
namespace {

std::unexpected<KeyValueStoreError> invalidKey(std::string_view key)
{
    return std::unexpected(KeyValueStoreError{KeyValueStoreError::Code::invalidKey,
                                              "Invalid preference key \"" + std::string(key) + "\""});
}

std::unexpected<KeyValueStoreError> ioError(std::string message)
{
    return std::unexpected(KeyValueStoreError{KeyValueStoreError::Code::io, std::move(message)});
}

// A refusal names the folder, says why, and says what the store would take instead.
std::unexpected<KeyValueStoreError> refusal(const std::filesystem::path& folder, std::string why)
{
    return ioError("Refusing folder " + folder.string() + ": " + std::move(why) + " ("
                   + std::string(KeyValueStore::acceptedFolderText) + ")");
}

bool othersMayWrite(const struct stat& info)
{
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What a folder of the user's that others may write is refused for, through a link or not.
constexpr std::string_view othersMayWriteText = "a folder that other users may write";

std::optional<std::filesystem::path> absolutePath(const char* text)
{
    if (text && text[0] == '/')
        return std::filesystem::path(text);
    return std::nullopt;
}

// The home folder of the user running the process, from the password database.
std::optional<std::filesystem::path> passwordDatabaseHome()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            return std::nullopt;
        return absolutePath(found->pw_dir);
    }
}

} // namespace

KeyValueStore::KeyValueStore(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

std::shared_ptr<KeyValueStore> KeyValueStore::standard()
{
    if (auto folder = standardFolder())
        return std::make_shared<KeyValueStore>(std::move(*folder));
    return std::make_shared<KeyValueStore>();
}

std::optional<std::filesystem::path> KeyValueStore::standardFolder()
{
    if (auto configHome = absolutePath(std::getenv("XDG_CONFIG_HOME")))
        return *configHome / "sorvanite";
    auto home = absolutePath(std::getenv("HOME"));
    if (!home)
        home = passwordDatabaseHome();
    if (!home)
        return std::nullopt;
    return *home / ".config" / "sorvanite";
}

bool KeyValueStore::isValidKey(std::string_view key)
{
    if (key.empty() || key.front() == '.')
        return false;
    for (char c : key) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

// The folder must be a folder of this user's that only this user can write: a real one, or one a
// link in its place names (dotfile managers keep settings folders elsewhere and link them in). It is opened without
// following a link first; a link is then followed once, and the descriptor it gave, not the path,
// is checked. An invalid descriptor: there is none yet.
std::expected<FileDescriptor, KeyValueStoreError> KeyValueStore::openOwnFolder(bool* throughLink) const
{
    if (throughLink)
        *throughLink = false;
    FileDescriptor fd(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A folder its owner may not read is the store's own to make private again (never through a
    // link, never another user's, never one others may have written to meanwhile).
    if (!fd && errno == EACCES) {
        struct stat folder {};
        if (::lstat(m_folder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && othersMayWrite(folder))
            return refusal(m_folder, "it is " + std::string(othersMayWriteText));
        if (auto repaired = AtomicFile::createPrivateFolder(m_folder); !repaired)
            return ioError(repaired.error());
        fd.reset(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd) {
        if (errno == ENOENT)
            return FileDescriptor();
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat link {};
            if (::lstat(m_folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                if (throughLink)
                    *throughLink = true;
                return openLinkedFolder(link);
            }
            return refusal(m_folder, "it is not a real folder (a file stands in its place)");
        }
        return ioError("Cannot open folder " + m_folder.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return ioError("Cannot inspect folder " + m_folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return refusal(m_folder, "it is not a real folder");
    if (info.st_uid != ::geteuid())
        return refusal(m_folder, "it belongs to user " + std::to_string(info.st_uid) + ", not to user "
                                    + std::to_string(::geteuid()));
    // Another user may have put values in it, or may replace them at any moment.
    if (othersMayWrite(info))
        return refusal(m_folder, "it is " + std::string(othersMayWriteText));
    return fd;
}

// A folder on the way to the linked settings folder that another user could change would let
// that user put another folder in its place: each must be root's or this user's, and writable by
// no one else unless its sticky bit keeps others from renaming what is not theirs (as /tmp).
static bool isFolderOthersCannotChange(const struct stat& info)
{
    if (!S_ISDIR(info.st_mode) || (info.st_uid != 0 && info.st_uid != ::geteuid()))
        return false;
    return !othersMayWrite(info) || (info.st_mode & S_ISVTX) != 0;
}

// A link is followed once, to a folder of this user's that no one else can write, never to anything
// else: not another user's link, nor a link to nothing, a file, another user's folder or one that
// others may change, nor a link whose way runs through another link or a folder another user may
// change. Each folder on the way is opened from the one before without following a link and
// checked on its descriptor. The folder is neither made nor repaired through the link.
std::expected<FileDescriptor, KeyValueStoreError> KeyValueStore::openLinkedFolder(const struct stat& link) const
{
    auto refused = [this](const std::string& why) { return refusal(m_folder, "it is a symbolic link" + why); };
    if (link.st_uid != ::geteuid())
        return refused(" of user " + std::to_string(link.st_uid) + ", not of user " + std::to_string(::geteuid()));
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = ::readlink(m_folder.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return refused(" that cannot be read");
    std::filesystem::path target(std::string(buffer.data(), static_cast<std::size_t>(length)));
    std::filesystem::path start = target.is_absolute() ? std::filesystem::path("/") : m_folder.parent_path();
    FileDescriptor fd(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return refused(" that cannot be followed: " + std::string(std::strerror(errno)));
    std::vector<std::string> parts;
    for (const auto& part : target.relative_path())
        if (!part.empty() && part != ".")
            parts.push_back(part.string());
    if (parts.empty())
        return refused(" to something other than a folder");
    for (std::size_t index = 0; index < parts.size(); ++index) {
        struct stat way {};
        if (::fstat(fd.get(), &way) != 0)
            return ioError("Cannot inspect folder " + m_folder.string() + ": " + std::strerror(errno));
        if (!isFolderOthersCannotChange(way))
            return refused(" through a folder that other users may change");
        FileDescriptor next(::openat(fd.get(), parts[index].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            int error = errno;
            struct stat part {};
            bool link = ::fstatat(fd.get(), parts[index].c_str(), &part, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(part.st_mode);
            return refused(link ? std::string(" through another link")
                           : error == ENOENT ? std::string(" to nothing")
                           : error == ENOTDIR ? std::string(" to something other than a folder")
                                              : " that cannot be followed: " + std::string(std::strerror(error)));
        }
        fd = std::move(next);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return ioError("Cannot inspect folder " + m_folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return refused(" to something other than a folder");
    if (info.st_uid != ::geteuid())
        return refused(" to a folder of user " + std::to_string(info.st_uid) + ", not of user "
                       + std::to_string(::geteuid()));
    if (othersMayWrite(info))
        return refused(" to " + std::string(othersMayWriteText));
    return fd;
}

std::expected<std::optional<Bytes>, KeyValueStoreError> KeyValueStore::data(std::string_view key) const
{
    if (!isValidKey(key))
        return invalidKey(key);
    if (isMemoryOnly()) {
        std::lock_guard lock(m_memoryLock);
        auto found = m_memory.find(key);
        return found == m_memory.end() ? std::optional<Bytes>() : std::optional<Bytes>(found->second);
    }
    auto folder = openOwnFolder();
    if (!folder)
        return std::unexpected(folder.error());
    if (!*folder)
        return std::optional<Bytes>();
    auto result = AtomicFile::readAt(folder->get(), m_folder, key, maximumValueBytes);
    if (!result) {
        if (result.error().tooLarge)
            return std::unexpected(KeyValueStoreError{KeyValueStoreError::Code::tooLarge, result.error().message});
        return ioError(result.error().message);
    }
    return std::move(*result);
}

std::expected<void, KeyValueStoreError> KeyValueStore::set(std::string_view key, ByteView value)
{
    if (!isValidKey(key))
        return invalidKey(key);
    if (value.size() > maximumValueBytes)
        return std::unexpected(KeyValueStoreError{KeyValueStoreError::Code::tooLarge,
                                                  "The value of " + std::string(key) + " holds more than "
                                                      + std::to_string(maximumValueBytes) + " bytes"});
    if (isMemoryOnly()) {
        std::lock_guard lock(m_memoryLock);
        m_memory.insert_or_assign(std::string(key), Bytes(value.begin(), value.end()));
        return {};
    }
    bool throughLink = false;
    auto folder = openOwnFolder(&throughLink);
    if (folder && !*folder) {
        if (auto created = AtomicFile::createPrivateFolder(m_folder); !created)
            return ioError(created.error());
        folder = openOwnFolder(&throughLink);
    }
    if (!folder)
        return std::unexpected(folder.error());
    if (!*folder)
        return ioError("Cannot open folder " + m_folder.string() + ": it vanished as it was made");
    // A folder others may read is made private again before a value goes in. A folder the user
    // linked in keeps the mode the user gave it (only the user can write it; the values are the
    // user's alone all the same).
    struct stat info {};
    if (::fstat(folder->get(), &info) != 0
        || (!throughLink && (info.st_mode & 07777) != 0700 && ::fchmod(folder->get(), 0700) != 0))
        return ioError("Cannot set the permissions of folder " + m_folder.string() + ": " + std::strerror(errno));
    if (auto written = AtomicFile::writeAt(folder->get(), m_folder, key, value, 0600); !written)
        return ioError(written.error());
    return {};
}

std::expected<void, KeyValueStoreError> KeyValueStore::remove(std::string_view key)
{
    if (!isValidKey(key))
        return invalidKey(key);
    if (isMemoryOnly()) {
        std::lock_guard lock(m_memoryLock);
        m_memory.erase(std::string(key));
        return {};
    }
    auto folder = openOwnFolder();
    if (!folder)
        return std::unexpected(folder.error());
    if (!*folder)
        return {};
    if (auto removed = AtomicFile::removeAt(folder->get(), m_folder, key); !removed)
        return ioError(removed.error());
    if (auto swept = AtomicFile::removeStaleTemporariesAt(folder->get(), m_folder, key); !swept)
        return ioError(swept.error());
    return {};
}

std::expected<void, KeyValueStoreError> KeyValueStore::moveValue(std::string_view key, std::string_view newKey)
{
    auto moved = moveValueTo(key, newKey, true);
    if (!moved)
        return std::unexpected(moved.error());
    return {};
}

std::expected<bool, KeyValueStoreError> KeyValueStore::moveValueIfFree(std::string_view key, std::string_view newKey)
{
    return moveValueTo(key, newKey, false);
}

std::expected<bool, KeyValueStoreError> KeyValueStore::moveValueTo(std::string_view key, std::string_view newKey,
                                                                   bool replacing)
{
    if (!isValidKey(key))
        return invalidKey(key);
    if (!isValidKey(newKey))
        return invalidKey(newKey);
    if (isMemoryOnly()) {
        std::lock_guard lock(m_memoryLock);
        if (!replacing && m_memory.contains(newKey))
            return false;
        if (auto moved = m_memory.extract(std::string(key)))
            m_memory.insert_or_assign(std::string(newKey), std::move(moved.mapped()));
        return true;
    }
    auto folder = openOwnFolder();
    if (!folder)
        return std::unexpected(folder.error());
    if (!*folder)
        return true;
    if (replacing) {
        if (auto moved = AtomicFile::renameAt(folder->get(), m_folder, key, newKey); !moved)
            return ioError(moved.error());
        return true;
    }
    auto moved = AtomicFile::renameAtIfFree(folder->get(), m_folder, key, newKey);
    if (!moved)
        return ioError(moved.error());
    return *moved;
}

std::expected<std::size_t, KeyValueStoreError> KeyValueStore::removeStaleTemporaries(std::string_view key)
{
    if (!isValidKey(key))
        return invalidKey(key);
    if (isMemoryOnly())
        return 0;
    auto folder = openOwnFolder();
    if (!folder)
        return std::unexpected(folder.error());
    if (!*folder)
        return 0;
    auto removed = AtomicFile::removeStaleTemporariesAt(folder->get(), m_folder, key);
    if (!removed)
        return ioError(removed.error());
    return *removed;
}

} // namespace sorvanite
