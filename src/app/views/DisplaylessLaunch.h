#pragma once

#include <string_view>

// A launch on a machine where GTK opens no display (DISPLAY and WAYLAND_DISPLAY unset, or naming a
// display that does not answer). No window can open there, so the browser cannot start; a browser
// that already runs in the same user session (on a display of its own) still takes the command
// line, handed over through the session bus as any later launch hands it. The application is
// registered with GIO alone: GTK is never started without a display.
namespace sorvanite::DisplaylessLaunch {

// The one line a launch without a display and without a running browser to hand over to writes.
inline constexpr std::string_view noDisplayLine =
    "sorvanite: no display found (DISPLAY and WAYLAND_DISPLAY name none that opens); "
    "on a machine without a display start the browser with: xvfb-run -a ./run.sh";

// Hands the command line to the running browser registered as `applicationID` and returns its
// exit status; without a running browser (or without a session bus) writes `noDisplayLine` to
// standard error and returns EXIT_FAILURE.
int run(const char* applicationID, int argc, char** argv);

} // namespace sorvanite::DisplaylessLaunch
