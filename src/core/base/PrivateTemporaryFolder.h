#pragma once

#include "base/Bytes.h"
#include "base/FileDescriptor.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sorvanite {

// The one private folder of a launch ("sorvanite-XXXXXX", 0700, under $XDG_RUNTIME_DIR or else
// /tmp). Every fixed-name file the system writes (exports, downloads, the wallpaper) lives inside
// it with mode 0600. The folder and everything in it is removed when the object is destroyed.
//
// A launch that ends without running its destructors (a crash, SIGKILL) leaves its folder behind,
// so the folder is locked (a shared flock on the folder itself, which AtomicFile's writers share)
// for as long as the object lives: the lock goes with the process whatever way it ends. Creating a
// folder first removes the folders that earlier launches left under the same parent: only a folder
// that carries a launch's mark (the folder this user's, 0700, holding the file ".sorvanite-launch",
// 0600, with the launching process's id) and whose lock is free. A folder of the same name that a
// user made is never touched. The folder is made under a hidden name, locked and marked, then
// renamed, so no other launch ever sees it unmarked while it is in use; a launch killed before the
// rename leaves the hidden folder (".sorvanite-XXXXXX"), which is removed under the same checks, and
// one killed before the mark leaves it empty: an empty hidden folder of that name (this user's,
// 0700) that no process holds is removed too. The launch that made it and had not yet taken its
// lock then finds it gone, and makes another.
//
// Only the process that made the folder removes it: a forked child that ends through exit() leaves
// it to its parent.
class PrivateTemporaryFolder {
public:
    // A launch folder that the start-up sweep removed, and the process that had made it.
    struct RemovedLaunch {
        std::string name;
        pid_t processID = 0;
        bool operator==(const RemovedLaunch&) const = default;
    };

    // The name of the mark inside every launch folder.
    static constexpr std::string_view launchMarkName = ".sorvanite-launch";

    static std::expected<PrivateTemporaryFolder, std::string> create();
    // Creates the folder under `parent` instead of the standard place.
    static std::expected<PrivateTemporaryFolder, std::string> createIn(const std::filesystem::path& parent);

    // Removes the folders under `parent` left by launches that no longer run (marked, unlocked);
    // the folders removed. Called by createIn(). Links are never followed.
    static std::vector<RemovedLaunch> removeAbandonedIn(const std::filesystem::path& parent);

    PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept;
    PrivateTemporaryFolder& operator=(PrivateTemporaryFolder&& other) noexcept;
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
    ~PrivateTemporaryFolder();

    const std::filesystem::path& path() const { return m_path; }

    // The folders of earlier launches that were removed when this one was made.
    const std::vector<RemovedLaunch>& removedLaunches() const { return m_removedLaunches; }

    // A file name is one path component: not empty, no "/", no NUL, not "." or "..".
    static bool isValidFileName(std::string_view name);

    // Writes (or atomically replaces) `name` inside the folder with mode 0600 and returns its path.
    std::expected<std::filesystem::path, std::string> writeFile(std::string_view name, ByteView bytes) const;

    // Removes the file `name` inside the folder, if there is one; a failure is dropped.
    void removeFile(std::string_view name) const;

private:
    PrivateTemporaryFolder(std::filesystem::path path, FileDescriptor lock, std::vector<RemovedLaunch> removed);

    // Removes the folder when this process made it.
    void removeOwnFolder();

    std::filesystem::path m_path;
    // The folder opened and locked (shared) for the object's life.
    FileDescriptor m_lock;
    pid_t m_creator = 0;
    std::vector<RemovedLaunch> m_removedLaunches;
};

} // namespace sorvanite
