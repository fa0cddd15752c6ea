#pragma once

#include <sys/types.h>
#include <vector>

// Xlib's connection (Display).
struct _XDisplay;

namespace sorvanite::test {

// Asks each top-level window on screen of process `process` on the test's X display to close, as a window
// manager's close button does (the WM_DELETE_WINDOW message of WM_PROTOCOLS); the number of
// windows asked. A window is known by the process id it names (_NET_WM_PID).
int askWindowsOfProcessToClose(pid_t process);

// The number of top-level windows on screen of process `process` on the test's X display.
int countWindowsOfProcess(pid_t process);

// A user's click with the first button at (`x`, `y`) of the screen, made by the X test extension
// as a pointing device would: the pointer moves there, the button is pressed and released.
bool clickScreenAt(int x, int y);

// The pixels of the screen's `width` by `height` rectangle at (`x`, `y`), as drawn, row by row;
// empty when they cannot be read.
std::vector<unsigned long> pixelsOfScreen(int x, int y, unsigned width, unsigned height);

// What top-level windows come and show on the test's X display, from the moment this exists: a
// connection of its own that follows the root window's children. Events are counted since the
// last mark; each count first takes in what the server did before it.
class TopLevelWindowWatch {
public:
    TopLevelWindowWatch();
    ~TopLevelWindowWatch();
    TopLevelWindowWatch(const TopLevelWindowWatch&) = delete;
    TopLevelWindowWatch& operator=(const TopLevelWindowWatch&) = delete;

    bool isWatching() const { return m_display != nullptr; }
    // Forgets what came before now.
    void mark();
    // Top-level windows made, and shown (mapped), since the last mark.
    int createdSinceMark();
    int mappedSinceMark();

private:
    void takeIn();

    ::_XDisplay* m_display = nullptr;
    int m_created = 0;
    int m_mapped = 0;
};

} // namespace sorvanite::test
