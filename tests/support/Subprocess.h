#pragma once

#include <map>
#include <sys/types.h>
#include <string>
#include <vector>

namespace sorvanite::test {

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally
    std::string output; // standard output
};

// Runs `arguments[0]` (looked up on PATH) with the rest as its arguments, with `extraEnvironment`
// added to this process's environment, and waits for it. Standard input is empty; standard error
// is passed through. A program that cannot be started throws, naming it, so a test that needs a
// missing program fails and says which. The program is killed if the test ends while it runs.
ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& extraEnvironment = {});

// Everything read from `fd` until its writers have closed it (or a read fails).
std::string readUntilClosed(int fd);

// waitpid() for `child`, retried when a signal interrupts it; the wait status.
int waitForChild(pid_t child);

// For a child just forked from `parent` (getpid() before the fork): it gets SIGKILL when the
// thread that forked it ends, however that ends (a crash, SIGKILL, a plain exit); when the parent
// is already gone, the child ends at once. Async-signal-safe: for the time between fork and exec.
void endWithParent(pid_t parent);

} // namespace sorvanite::test
