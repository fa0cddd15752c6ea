#pragma once

#include "base/PrivateTemporaryFolder.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace sorvanite {

// What a launch would leave on disk outside its private folder, kept away. Made first thing in
// main(), before GLib, GTK or WebKit run, and kept until the app and its engine are gone:
// - the process's file mode creation mask becomes 077 (UserEnvironment keeps the user's, and the
//   values of the variables below, for the programs the browser starts);
// - the launch's private folder is made here, and TMPDIR points into it, so WebKit's temporary
//   files (the content-rule compiler's) are written there and go with the folder, also after a
//   crash (GLib reads TMPDIR once, at its first use);
// - Mesa keeps no shader cache on disk (its variable is inherited by the web processes), so no
//   trace of the pages' WebGL stays;
// - WebKit's sandbox leaves a folder "webkit-<process>-<n>" with "bwrapinfo.json" under
//   "$XDG_RUNTIME_DIR/.flatpak" (else the user's cache folder) for each web process it starts:
//   this launch's are removed when it ends, and those of an earlier launch that was killed when
//   its private folder is swept.
class LaunchTraces {
    struct PassKey {};

public:
    LaunchTraces(PassKey, std::shared_ptr<PrivateTemporaryFolder> folder);
    static std::expected<std::unique_ptr<LaunchTraces>, std::string> begin();
    ~LaunchTraces();
    LaunchTraces(const LaunchTraces&) = delete;
    LaunchTraces& operator=(const LaunchTraces&) = delete;

    const std::shared_ptr<PrivateTemporaryFolder>& temporaryFolder() const { return m_temporaryFolder; }

    // The folder where WebKit records its sandboxed processes: ".flatpak" in GLib's runtime folder.
    static std::filesystem::path sandboxRecordsFolder();
    // Removes the sandbox records of `process` ("webkit-<process>-<n>" folders) under `folder`, and
    // the folder itself when that leaves it empty; links are never followed. The count removed.
    static int removeSandboxRecordsOf(pid_t process, const std::filesystem::path& folder);

private:
    std::shared_ptr<PrivateTemporaryFolder> m_temporaryFolder;
    pid_t m_process;
};

} // namespace sorvanite
