#pragma once

#include "base/Bytes.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace sorvanite {

// The one private folder of a launch ("sorvanite-XXXXXX", 0700, under $XDG_RUNTIME_DIR or else
// /tmp). Every fixed-name file the system writes (exports, downloads, the wallpaper) lives inside
// it with mode 0600. The folder and everything in it is removed when the object is destroyed.
class PrivateTemporaryFolder {
public:
    static std::expected<PrivateTemporaryFolder, std::string> create();
    // Creates the folder under `parent` instead of the standard place.
    static std::expected<PrivateTemporaryFolder, std::string> createIn(const std::filesystem::path& parent);

    PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept;
    PrivateTemporaryFolder& operator=(PrivateTemporaryFolder&& other) noexcept;
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
    ~PrivateTemporaryFolder();

    const std::filesystem::path& path() const { return m_path; }

    // A file name is one path component: not empty, no "/", no NUL, not "." or "..".
    static bool isValidFileName(std::string_view name);

    // Writes (or atomically replaces) `name` inside the folder with mode 0600 and returns its path.
    std::expected<std::filesystem::path, std::string> writeFile(std::string_view name, ByteView bytes) const;

private:
    explicit PrivateTemporaryFolder(std::filesystem::path path) : m_path(std::move(path)) {}

    std::filesystem::path m_path;
};

} // namespace sorvanite
