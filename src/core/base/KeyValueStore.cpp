#include "base/KeyValueStore.h"

#include "base/AtomicFile.h"

#include <cstdlib>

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

} // namespace

KeyValueStore::KeyValueStore(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

std::filesystem::path KeyValueStore::standardFolder()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/')
        return std::filesystem::path(configHome) / "sorvanite";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".config" / "sorvanite";
    return std::filesystem::path("/tmp") / "sorvanite-config";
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

std::expected<std::optional<Bytes>, KeyValueStoreError> KeyValueStore::data(std::string_view key) const
{
    if (!isValidKey(key))
        return invalidKey(key);
    auto result = AtomicFile::read(m_folder / std::string(key));
    if (!result)
        return ioError(result.error());
    return std::move(*result);
}

std::expected<void, KeyValueStoreError> KeyValueStore::set(std::string_view key, ByteView value)
{
    if (!isValidKey(key))
        return invalidKey(key);
    if (auto created = AtomicFile::createPrivateFolder(m_folder); !created)
        return ioError(created.error());
    if (auto written = AtomicFile::write(m_folder, key, value, 0600); !written)
        return ioError(written.error());
    return {};
}

std::expected<void, KeyValueStoreError> KeyValueStore::remove(std::string_view key)
{
    if (!isValidKey(key))
        return invalidKey(key);
    if (auto removed = AtomicFile::remove(m_folder, key); !removed)
        return ioError(removed.error());
    return {};
}

} // namespace sorvanite
