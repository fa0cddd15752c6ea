/*
 * Puts write() in place of GLib's log writer. It hands each message on to the default writer,
 * except a fatal error logged after a termination signal, which it prints before ending the
 * process.
 */
#include "views/SignalledFatalError.h"

#include "base/TerminalLine.h"
#include "views/TerminationSignals.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace sorvanite {
namespace {

// Atomic, because the thread that logs the error may not be the one that set it.
std::atomic<void (*)()> signalledFatalErrorEnd = nullptr;

std::string_view fatalErrorMessageOf(const GLogField* fields, gsize count)
{
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "MESSAGE") != 0 || !fields[i].value)
            continue;
        const char* text = static_cast<const char*>(fields[i].value);
        // A negative length marks a NUL-terminated value; otherwise the length bounds it.
        return fields[i].length < 0 ? std::string_view(text)
                                    : std::string_view(text, static_cast<std::size_t>(fields[i].length));
    }
    return "a fatal error";
}

} // namespace

GLogWriterOutput SignalledFatalError::write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    if ((level & G_LOG_LEVEL_ERROR) && TerminationSignals::anyCame()) {
        // One line of at most 4 KiB.
        std::string line = terminalLineOf(fatalErrorMessageOf(fields, count), 4096);
        std::fprintf(stderr, "sorvanite: ending on a signal: %s\n", line.c_str());
        // Flushed here, because _exit() flushes no stdio buffers.
        std::fflush(stderr);
        if (auto end = signalledFatalErrorEnd.load())
            end();
        ::_exit(EXIT_SUCCESS);
    }
    return g_log_writer_default(level, fields, count, data);
}

void SignalledFatalError::setEnd(void (*end)())
{
    signalledFatalErrorEnd = end;
}

void SignalledFatalError::endProcessWith(void (*end)())
{
    // Set before the writer goes in, so the writer finds it from its first message.
    setEnd(end);
    g_log_set_writer_func(&SignalledFatalError::write, nullptr, nullptr);
}

} // namespace sorvanite
