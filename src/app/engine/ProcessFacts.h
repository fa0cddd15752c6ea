#pragma once

#include <span>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace sorvanite {

// What /proc tells of another process of this system, read through descriptors of their own and
// bounded; a process that ends while it is read reads as gone.
class ProcessFacts {
public:
    // The parent of `process`; 0 when it cannot be read.
    static pid_t parentOf(pid_t process);
    // The kernel's short name of `process`; empty when it cannot be read.
    static std::string nameOf(pid_t process);
    // The command line of `process`, its arguments as /proc gives them (at most 64 KiB); empty
    // when it cannot be read.
    static std::string commandLineOf(pid_t process);
    // The state letter of `process` ('R', 'S', 'T', 'Z' ...); 0 when there is no such process.
    static char stateOf(pid_t process);
    // Whether `process` has ended: no such process, or one that ended and waits to be reaped.
    static bool hasEnded(pid_t process);
    // The processes whose parent is `parent` now.
    static std::vector<pid_t> childrenOf(pid_t parent);
    // The processes whose parent is one of `parents` now, each with its parent: one look at all.
    static std::vector<std::pair<pid_t, pid_t>> childrenOfAny(std::span<const pid_t> parents);
    // The processes of this system now (at most a million).
    static std::vector<pid_t> all();
};

} // namespace sorvanite
