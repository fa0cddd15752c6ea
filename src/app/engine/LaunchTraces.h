#pragma once

#include "base/PrivateTemporaryFolder.h"
#include "engine/SandboxLaunchers.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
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
//   its private folder is swept;
// - the same sandbox makes a socket for each D-Bus proxy it starts ("bus-proxy-XXXXXX",
//   "a11y-proxy-XXXXXX" under "webkitgtk" in the runtime folder) and removes it only when the
//   browser ends as WebKit expects: this launch's are removed when it ends, however it ends, and
//   those that no process holds any more (a launch that was killed, or that ended at once)
//   when the next launch starts and ends.
class LaunchTraces {
    struct PassKey {};

public:
    LaunchTraces(PassKey, std::shared_ptr<PrivateTemporaryFolder> folder);
    static std::expected<std::unique_ptr<LaunchTraces>, std::string> begin();
    ~LaunchTraces();
    LaunchTraces(const LaunchTraces&) = delete;
    LaunchTraces& operator=(const LaunchTraces&) = delete;

    const std::shared_ptr<PrivateTemporaryFolder>& temporaryFolder() const { return m_temporaryFolder; }

    // Removes the sandbox records of the killed launches whose folders begin() swept, and the
    // proxy sockets that no process holds. Kept apart
    // from begin(), which returns as soon as the launch's own folder exists, so that the launch can
    // be handed to whatever must end it before this work starts.
    void sweepRecordsOfSweptLaunches() const;

    // Removes what the launch leaves: its sandbox records and its private folder with everything
    // in it. What the launch's end does, once: a browser closed by its user last of all, one that
    // ends before its engine started before it returns.
    // Touches files only (no GLib, GTK or X call), from any thread; a call while another runs
    // waits for it, later calls do nothing. A folder that stays is said on standard error.
    void end();
    // end() for a browser that must end at once (its display gone, a signal while it starts, a
    // library's fatal error), while WebKit may be starting sandboxed helpers: first nothing of the
    // process makes a file or starts a process any more (CreationFreeze), and the sandboxes it
    // launched end with everything in them, so that nothing of the launch makes a file after the
    // sweep. The caller ends the process right after it (_exit): a thread that tries to make a
    // file is held for good. Once per process, as end().
    void endAtOnce();

    // The folder where WebKit records its sandboxed processes: ".flatpak" in GLib's runtime folder.
    static std::filesystem::path sandboxRecordsFolder();
    // Removes the sandbox records of `process` ("webkit-<process>-<n>" folders) under `folder`, and
    // the folder itself when that leaves it empty; links are never followed. The count removed.
    static int removeSandboxRecordsOf(pid_t process, const std::filesystem::path& folder);

    // The folder of WebKit's proxy sockets: "webkitgtk" in GLib's runtime folder.
    static std::filesystem::path proxySocketsFolder();
    // Removes the proxy sockets ("bus-proxy-XXXXXX", "a11y-proxy-XXXXXX", sockets of this user)
    // under `folder` that no process has bound, and those whose listener is `process` or a D-Bus
    // proxy that WebKit's sandbox started for it; another program's proxy keeps its socket, also
    // one bound and not listened on yet. The count removed.
    static int removeProxySocketsOf(pid_t process, const std::filesystem::path& folder);
    // Removes, of `given` (the proxy socket names this process reserved), those under `folder`
    // that no proxy made its socket of: still the empty file of this user that reserved the name
    // (no other link to it). The count removed.
    static int removeProxyPlaceholders(const std::vector<std::filesystem::path>& given, const std::filesystem::path& folder);

private:
    void endOnce(bool atOnce);

    std::shared_ptr<PrivateTemporaryFolder> m_temporaryFolder;
    SandboxLaunchers m_launchers;
    std::filesystem::path m_sandboxRecords;
    std::filesystem::path m_proxySockets;
    pid_t m_process;
    std::mutex m_ending;
    bool m_ended = false;
};

} // namespace sorvanite
