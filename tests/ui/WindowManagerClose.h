#pragma once

#include <sys/types.h>

namespace sorvanite::test {

// Asks each top-level window on screen of process `process` on the test's X display to close, as a window
// manager's close button does (the WM_DELETE_WINDOW message of WM_PROTOCOLS); the number of
// windows asked. A window is known by the process id it names (_NET_WM_PID).
int askWindowsOfProcessToClose(pid_t process);

// The number of top-level windows on screen of process `process` on the test's X display.
int countWindowsOfProcess(pid_t process);

} // namespace sorvanite::test
