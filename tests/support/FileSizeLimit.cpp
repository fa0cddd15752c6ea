/*
 * Runs work in a forked child under a file size limit and returns its string through a pipe, so
 * the limit does not touch the calling process.
 */
#include "support/FileSizeLimit.h"

#include "support/Subprocess.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvanite::test {

std::optional<std::string> runWithFileSizeLimit(rlim_t limitBytes, const std::function<std::string()>& work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        // By default this signal ends the process; ignored, an oversized write fails with an error
        // that the work can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {limitBytes, limitBytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        std::string result = work();
        // The pipe is no file: the size limit does not apply to it.
        for (std::size_t written = 0; written < result.size();) {
            ssize_t count = ::write(pipeFds[1], result.data() + written, result.size() - written);
            if (count <= 0)
                ::_exit(3);
            written += static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // Reading comes before waiting: a child blocked on a full pipe would otherwise never exit.
    std::string output = readUntilClosed(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = waitForChild(child);
    // Partial output is dropped when the child failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

} // namespace sorvanite::test
