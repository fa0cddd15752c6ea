#include "base/PipeWrite.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvanite::PipeWrite {
namespace {

// write(2) with SIGPIPE held back in this thread: one the write raises (whether it failed or moved
// part of its bytes) stays pending for this thread alone and is taken here; one already pending
// before is left as it was.
ssize_t writeHoldingBackBrokenPipe(int fd, const char* data, std::size_t size)
{
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigset_t previous;
    if (int failed = ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous); failed != 0) {
        errno = failed;
        return -1;
    }
    sigset_t pending;
    bool pendingBefore = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = ::write(fd, data, size);
    int error = errno;
    // A write that moved part of its bytes before the reader went returns that count and raises
    // SIGPIPE all the same: what decides is whether one is pending now that was not before.
    bool pendingAfter = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    if (pendingAfter && !pendingBefore) {
        const timespec immediately{};
        while (::sigtimedwait(&brokenPipe, nullptr, &immediately) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

} // namespace

bool writeAll(int fd, std::string_view bytes)
{
    bool socket = true;
    while (!bytes.empty()) {
        ssize_t written = -1;
        if (socket) {
            written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (written < 0 && errno == ENOTSOCK) {
                socket = false;
                continue;
            }
        } else {
            written = writeHoldingBackBrokenPipe(fd, bytes.data(), bytes.size());
        }
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace sorvanite::PipeWrite
