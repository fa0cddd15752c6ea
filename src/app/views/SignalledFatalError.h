#pragma once

#include <glib.h>

namespace sorvanite {

// A browser told to end (SIGTERM, SIGINT, SIGHUP) ends as its user closing it would, even when a
// library gives up on the way.
//
// Ctrl+C in a terminal signals every process of the job, the helpers WebKit starts included: its
// D-Bus proxy, killed while WebKit still waits for it to start, makes WebKit end the whole process
// with GLib's fatal error (an abort, with nothing of the launch removed). Once a termination
// signal has come, a fatal GLib error instead says its message in a line, runs `end` and ends the
// process with status 0, as the signal would have. Before any signal, and for every other
// message, GLib's own writer writes as it always does. `end` runs on the thread that logged the
// error and calls no GTK, GDK or GLib main loop function.
class SignalledFatalError {
public:
    // Installs the process's GLib log writer: once per process, by the program, never a library.
    static void endProcessWith(void (*end)());

    // endProcessWith() in its two steps, for a process whose writer is already set (a test's).
    static void setEnd(void (*end)());
    static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data);
};

} // namespace sorvanite
