#pragma once

#include "base/Bytes.h"
#include "base/FileDescriptor.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace sorvanite {

struct KeyValueStoreError {
    // tooLarge: a stored value holds more than KeyValueStore::maximumValueBytes, or a value to
    // store would.
    enum class Code { invalidKey, io, tooLarge };
    Code code;
    std::string message;
};

// Persistent preferences: one file per key inside one folder (0700), each file 0600 and replaced
// atomically, so a crash leaves the previous or the new value. Keys are limited to
// [A-Za-z0-9._-], may not start with "." (temporary files do) and so never name a path.
//
// The folder must be a folder of the user running the process that no one else may write: a real
// one, or one a symbolic link in its place names (dotfile managers link such folders in) when the
// link is the user's too. One owned by anyone else (planted where another local user could
// write), one others may write (whether reached through a link or not), a link to nothing or a
// file standing in its place is neither read nor written, and every operation fails with an io
// error naming it and saying what the store accepts instead. The folder is opened once per operation and checked on its
// descriptor; its files are then read, written and renamed relative to that descriptor, never
// through the path again. A store made without a folder keeps its values in memory only.
class KeyValueStore {
public:
    explicit KeyValueStore(std::filesystem::path folder);
    // A store whose values live in memory and die with it.
    KeyValueStore() = default;

    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Ends every refusal of the folder: what the store would take instead.
    static constexpr std::string_view acceptedFolderText =
        "the browser accepts a folder only you may write, reached through at most one link";

    // The most a value may hold. A larger stored value is not read, and a larger one is not
    // stored: both fail with a tooLarge error, so a value the store wrote always reads back.
    static constexpr std::size_t maximumValueBytes = 64 * 1024 * 1024;

    // The user's own store: in standardFolder(), or in memory only when the user has no home.
    static std::shared_ptr<KeyValueStore> standard();

    // $XDG_CONFIG_HOME/sorvanite, else $HOME/.config/sorvanite, else the home folder that the
    // password database gives for the user (getpwuid_r); none when that has none either. Only
    // absolute paths count.
    static std::optional<std::filesystem::path> standardFolder();

    static bool isValidKey(std::string_view key);

    // The folder; empty for a store in memory only.
    const std::filesystem::path& folder() const { return m_folder; }
    bool isMemoryOnly() const { return m_folder.empty(); }

    // The value stored under `key`, or no value when there is none.
    std::expected<std::optional<Bytes>, KeyValueStoreError> data(std::string_view key) const;
    std::expected<void, KeyValueStoreError> set(std::string_view key, ByteView value);
    // Removes the value and any temporary copies of it that interrupted writers left behind.
    std::expected<void, KeyValueStoreError> remove(std::string_view key);
    // Moves the value of `key`, unread, to `newKey`, replacing the value there; nothing when `key`
    // has none.
    std::expected<void, KeyValueStoreError> moveValue(std::string_view key, std::string_view newKey);
    // The same, unless a value is stored under `newKey`: whether the value was moved (true when
    // `key` has none).
    std::expected<bool, KeyValueStoreError> moveValueIfFree(std::string_view key, std::string_view newKey);

    // Removes the temporary copies of `key` that writers killed mid-write left behind (each is a
    // full copy of a value); returns how many. Never one that a live writer is still filling.
    std::expected<std::size_t, KeyValueStoreError> removeStaleTemporaries(std::string_view key);

private:
    std::expected<bool, KeyValueStoreError> moveValueTo(std::string_view key, std::string_view newKey, bool replacing);
    // The folder; `throughLink` tells whether a link in its place was followed to it.
    std::expected<FileDescriptor, KeyValueStoreError> openOwnFolder(bool* throughLink = nullptr) const;
    std::expected<FileDescriptor, KeyValueStoreError> openLinkedFolder(const struct stat& link) const;

    std::filesystem::path m_folder;
    // Values of a store in memory only.
    mutable std::mutex m_memoryLock;
    std::map<std::string, Bytes, std::less<>> m_memory;
};

} // namespace sorvanite
