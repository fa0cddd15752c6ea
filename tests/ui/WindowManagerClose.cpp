#include "WindowManagerClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <memory>

namespace sorvanite::test {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The process id that `window` names, or 0.
unsigned long processOf(Display* display, Window window, Atom processAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, processAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) != Success)
        return 0;
    unsigned long process = 0;
    if (data && type == XA_CARDINAL && format == 32 && count == 1)
        process = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return process;
}

} // namespace

namespace {

// Asks the top-level windows of `process` to close when `close` holds; how many there are.
int visitWindowsOf(pid_t process, bool close)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return 0;
    Atom processAtom = XInternAtom(display.get(), "_NET_WM_PID", False);
    Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
    Window root = DefaultRootWindow(display.get());
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), root, &rootReturn, &parent, &children, &count))
        return 0;
    int asked = 0;
    for (unsigned int index = 0; index < count; ++index) {
        if (processOf(display.get(), children[index], processAtom) != static_cast<unsigned long>(process))
            continue;
        // Only windows on screen: GDK's hidden leader window names the process from the start.
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(display.get(), children[index], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (!close) {
            ++asked;
            continue;
        }
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[index];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        if (XSendEvent(display.get(), children[index], False, NoEventMask, &event))
            ++asked;
    }
    if (children)
        XFree(children);
    XSync(display.get(), False);
    return asked;
}

} // namespace

int askWindowsOfProcessToClose(pid_t process)
{
    return visitWindowsOf(process, true);
}

int countWindowsOfProcess(pid_t process)
{
    return visitWindowsOf(process, false);
}

} // namespace sorvanite::test
