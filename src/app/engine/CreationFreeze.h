#pragma once

namespace sorvanite {

// Holds a process that ends at once to what it has made: from freeze() on, no thread of it (and
// no thread it starts later) makes a name on disk (a file, a folder, a link, a socket's name),
// runs a program or starts a process, so that a sweep after it finds everything there is to
// sweep.
//
// A thread of the process that tries is held where it tried, for good: the process is about to
// end. A try to start a process fails at once instead (EAGAIN), since a thread held inside its
// fork would hold the memory allocator with it. The thread that froze the process is never held:
// a try of its own fails (EPERM), so that its sweep runs to its end whatever it calls.
//
// The kernel's system call filter does it, for every thread at once; it stays until the process
// ends. Once per process: later calls do nothing and tell whether the first held it.
class CreationFreeze {
public:
    // Whether the process is now held; false where the system allows no such filter.
    static bool freeze();
};

} // namespace sorvanite
