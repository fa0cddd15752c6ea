#pragma once

#include "base/Bytes.h"
#include "base/FileDescriptor.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The one private folder of a launch ("sorvanite-XXXXXX", 0700, under $XDG_RUNTIME_DIR or else
// /tmp). Every fixed-name file the system writes (exports, downloads, the wallpaper) lives inside
// it with mode 0600. The folder and everything in it is removed when the object is destroyed.
//
// A launch that ends without running its destructors (a crash, SIGKILL) leaves its folder behind,
// so the folder is locked (a shared flock on the folder itself, which AtomicFile's writers share)
// for as long as the object lives: the lock goes with the process whatever way it ends. Creating a
// folder first removes every folder of this user under the same parent that can be locked
// exclusively, and never one whose lock is held. The folder is made under a hidden name, locked,
// then renamed, so no other launch ever sees it unlocked.
class PrivateTemporaryFolder {
public:
    static std::expected<PrivateTemporaryFolder, std::string> create();
    // Creates the folder under `parent` instead of the standard place.
    static std::expected<PrivateTemporaryFolder, std::string> createIn(const std::filesystem::path& parent);

    // Removes the folders under `parent` left by launches that no longer run; the names of the
    // folders removed. Called by createIn().
    static std::vector<std::string> removeAbandonedIn(const std::filesystem::path& parent);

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

    // Removes the file `name` inside the folder, if there is one; a failure is dropped.
    void removeFile(std::string_view name) const;

private:
    PrivateTemporaryFolder(std::filesystem::path path, FileDescriptor lock)
        : m_path(std::move(path)), m_lock(std::move(lock))
    {
    }

    std::filesystem::path m_path;
    // The folder opened and locked (shared) for the object's life.
    FileDescriptor m_lock;
};

} // namespace sorvanite
