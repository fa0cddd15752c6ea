#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace sorvanite {

// What a launch leaves outside its process, removed by files alone (no GLib, GTK or X call), so
// that the browser and the launch's ender (a process image of its own) share one sweep:
// - WebKit's sandbox leaves a folder "webkit-<process>-<n>" with "bwrapinfo.json" under the
//   runtime folder's ".flatpak" for each sandboxed process it starts;
// - it makes a file "bus-proxy-XXXXXX" or "a11y-proxy-XXXXXX" under the runtime folder's
//   "webkitgtk" for each D-Bus proxy it starts, which the proxy replaces with the socket it binds
//   and removes only when the browser ends as WebKit expects;
// - the launch's private folder.
class LaunchSweep {
public:
    // Removes the sandbox records of `process` ("webkit-<process>-<n>" folders) under `folder`, and
    // the folder itself when that leaves it empty; links are never followed. The count removed.
    static int removeSandboxRecordsOf(pid_t process, const std::filesystem::path& folder);

    // Removes the proxy sockets ("bus-proxy-XXXXXX", "a11y-proxy-XXXXXX", sockets of this user)
    // under `folder` that no process has bound, and those whose listener is `process` or a D-Bus
    // proxy that WebKit's sandbox started for it; another program's proxy keeps its socket, also
    // one bound and not listened on yet. With `placeholdersMadeSince`, also the empty files of
    // those names (this user's) made since then: the names a launch took for proxies that never
    // bound them. The count removed.
    static int removeProxySocketsOf(pid_t process, const std::filesystem::path& folder,
                                    std::optional<timespec> placeholdersMadeSince = std::nullopt);

    // Removes the launch's private folder with everything in it, also while a process of the
    // launch still removes files in it. False, said on standard error, when it stays.
    static bool removeLaunchFolder(const std::filesystem::path& folder);
};

} // namespace sorvanite
