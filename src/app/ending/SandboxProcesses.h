#pragma once

#include <chrono>
#include <sys/types.h>

namespace sorvanite {

// The processes of WebKit's sandbox that a launch started: the bubblewrap launchers ("bwrap") of
// its web processes and D-Bus proxies, and those proxies. Each launcher starts a second bwrap in a
// process namespace of its own, which starts the sandboxed program; when that second bwrap ends,
// the kernel ends everything in its namespace before it is gone.
//
// A launcher is the launch's when the launch is its parent, or when it was left to a reaper in the
// launch's process group (a Ctrl+C ended the launcher above it); and it runs a program of WebKit's
// or a D-Bus proxy, so that a program the browser started for the user (a Flatpak application's
// bwrap among them) is never one. A proxy is the launch's when its launcher is, or when it was
// left to a reaper in the launch's process group.
class SandboxProcesses {
public:
    // Ends the sandbox processes of `launch` (SIGKILL) and waits until they are gone, reaping
    // those that are the calling process's children, for at most `limit`; also those that appear
    // meanwhile (the second bwrap of a launcher that ended). The count still there after `limit`.
    static int endThoseOf(pid_t launch, std::chrono::milliseconds limit);
};

} // namespace sorvanite
