#pragma once

namespace sorvanite {

// A browser whose display goes (its X server ended, a forwarded display dropped, the desktop
// ended before its programs) ends as a closed one does, with nothing of the launch left.
//
// GDK's X11 backend ends the process with _exit(1) from Xlib's I/O error handler when the
// connection to the X server breaks: nothing of the app runs after it, and no window can close.
// That handler is replaced with one that says in a line that the display went, runs `end` and
// ends the process with status 0, the status of a browser closed by its user. `end` runs inside
// Xlib, on the thread that found the connection broken: it calls no GTK, GDK or Xlib function.
class DisplayLoss {
public:
    // For the process's X11 displays, once GTK has opened its display; false (and nothing done)
    // when GTK runs on another backend.
    static bool endProcessWith(void (*end)());
};

} // namespace sorvanite
