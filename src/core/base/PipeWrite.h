#pragma once

#include <string_view>

namespace sorvanite::PipeWrite {

// Writes all of `bytes` to a socket or a pipe whose reader may be gone, from any thread. A reader
// that is gone makes the write fail with EPIPE in errno; it never raises SIGPIPE, whatever the
// process does with that signal (the library serves programs that keep its default action, which
// ends the process). A socket is written with MSG_NOSIGNAL; for anything else SIGPIPE is blocked
// in the calling thread for the write, and one the write raised is taken back before the thread's
// mask is restored. Interrupted writes go on; false with errno set on a failure.
bool writeAll(int fd, std::string_view bytes);

} // namespace sorvanite::PipeWrite
