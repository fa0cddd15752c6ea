#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

namespace sorvanite {

// The sandboxes WebKit launches for the browser: each a "bwrap" that the browser's process starts,
// with what runs under it (a second bwrap, a web process, a D-Bus proxy). Only processes that
// descend from a child the browser made are taken: a child that the process had before the
// browser began (left by a program that ran as this process and then became the browser) is not
// the browser's, nor is anything under it.
class SandboxLaunchers {
public:
    // Notes the children the process has now: made first thing, before anything starts a child.
    SandboxLaunchers();

    struct Ended {
        // The sandboxes' processes that were ended.
        int processes = 0;
        // Those that had not ended by the deadline.
        int stillRunning = 0;
    };

    // Ends every sandbox the browser launched, with all its processes, and waits for them until
    // `limit` runs out. For a process that starts no new sandbox any more (CreationFreeze): each
    // sandbox is first stopped, one level after the other, so that none starts a process that is
    // not found; then all are killed.
    Ended endAll(std::chrono::milliseconds limit) const;

private:
    pid_t m_browser;
    std::vector<pid_t> m_childrenBefore;
};

} // namespace sorvanite
