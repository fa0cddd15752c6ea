#pragma once

#include "base/Bytes.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

struct KeyValueStoreError {
    enum class Code { invalidKey, io };
    Code code;
    std::string message;
};

// Persistent preferences: one file per key inside one folder (0700), each file 0600 and replaced
// atomically, so a crash leaves the previous or the new value. Keys are limited to
// [A-Za-z0-9._-], may not start with "." (temporary files do) and so never name a path.
class KeyValueStore {
public:
    explicit KeyValueStore(std::filesystem::path folder);

    // $XDG_CONFIG_HOME/sorvanite, else ~/.config/sorvanite.
    static std::filesystem::path standardFolder();

    static bool isValidKey(std::string_view key);

    const std::filesystem::path& folder() const { return m_folder; }

    // The value stored under `key`, or no value when there is none.
    std::expected<std::optional<Bytes>, KeyValueStoreError> data(std::string_view key) const;
    std::expected<void, KeyValueStoreError> set(std::string_view key, ByteView value);
    std::expected<void, KeyValueStoreError> remove(std::string_view key);

private:
    std::filesystem::path m_folder;
};

} // namespace sorvanite
