#pragma once

#include <string_view>

namespace sorvanite {

// A browser whose display goes (its X server ended, a forwarded display dropped, the desktop
// ended before its programs) ends as a closed one does, with nothing of the launch left, also
// while GTK is still starting on it.
//
// GDK's X11 backend installs Xlib's I/O error handler as it opens its display, one that ends the
// process with status 1 when the connection to the X server breaks: nothing of the app runs after
// it, and no window can close. Once endProcessWith() has run, the process's handler is the
// browser's whatever a library sets afterwards (the executable answers Xlib's
// XSetIOErrorHandler itself): it says in a line that the display went, runs `end` and ends the
// process with status 0, the status of a browser closed by its user. `end` runs inside Xlib, on
// the thread that found the connection broken: it calls no GTK, GDK or Xlib function.
class DisplayLoss {
public:
    static constexpr std::string_view lostLine = "sorvanite: the connection to the display was lost; the browser ends";

    // For every X11 display the process opens from now on; called before GTK starts.
    static void endProcessWith(void (*end)());

    // Whether the X display that GTK would open answers now (none on a Wayland session, where no
    // X server is to be started for the asking). A display that answered here and that GTK then
    // fails to open was lost during the start, not missing.
    static bool x11DisplayAnswers();

    // Says the display went, runs `end`, and returns the status of a browser closed by its user:
    // for a display lost before GTK had it open.
    static int endLaunchWithoutTheDisplay(void (*end)());
};

} // namespace sorvanite
