/*
 * Looks at and acts on the X display through connections separate from GTK's own. Each free
 * function opens a connection, sends its requests and closes it on return; a display that cannot
 * be opened gives 0, false or an empty result. Windows are found among the root window's direct
 * children by the process id they name. The watch instead keeps one connection open for its
 * lifetime, and its counts move only when it drains that connection's event queue.
 */
#include "WindowManagerClose.h"

#include <functional>
#include <memory>

#include <X11/Xatom.h>
// The X test extension's request, sent as its own library does (its development files are not
// needed for one request).
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/xtestproto.h>
#undef min
#undef max

namespace sorvanite::test {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a connection that failed to open is
// never closed.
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
    // Xlib hands out format 32 data as an array of long, even where long has 64 bits, hence the
    // read through unsigned long.
    if (data && type == XA_CARDINAL && format == 32 && count == 1)
        process = *reinterpret_cast<unsigned long*>(data);
    // Xlib can allocate a buffer even for an empty property, so it is freed whether or not its
    // value was used.
    if (data)
        XFree(data);
    return process;
}

} // namespace

namespace {

// Calls `visit` with each top-level window of `process` on screen; how many there are.
int visitWindowsOf(pid_t process, const std::function<bool(Display*, Window)>& visit)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return 0;
    Atom processAtom = XInternAtom(display.get(), "_NET_WM_PID", False);
    Window root = DefaultRootWindow(display.get());
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), root, &rootReturn, &parent, &children, &count))
        return 0;
    int visited = 0;
    for (unsigned int index = 0; index < count; ++index) {
        // A window that names no process yields 0, which matches no positive process id.
        if (processOf(display.get(), children[index], processAtom) != static_cast<unsigned long>(process))
            continue;
        // Only windows on screen: GDK's hidden leader window names the process from the start.
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(display.get(), children[index], &attributes) || attributes.map_state != IsViewable)
            continue;
        // Only windows for which `visit` returns true are counted, so a close message that could
        // not be sent is left out.
        if (visit(display.get(), children[index]))
            ++visited;
    }
    if (children)
        XFree(children);
    XSync(display.get(), False);
    return visited;
}

// One input event made by the X test extension, as a device would (XTestFakeInput).
bool fakeInput(Display* dpy, int type, int detail, int rootX, int rootY)
{
    // Xlib's request macros name the display `dpy`.
    Display* display = dpy;
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    // The server assigns the extension's opcode at run time, so it has to be asked for before a
    // request can be built.
    if (!XQueryExtension(display, XTestExtensionName, &opcode, &firstEvent, &firstError))
        return false;
    xXTestFakeInputReq* request = nullptr;
    // GetReq reserves space in the connection's output buffer, so the display stays locked until
    // the request is filled in.
    LockDisplay(display);
    GetReq(XTestFakeInput, request);
    // GetReq has put the extension's own request number here; the server dispatches on the opcode,
    // and the number belongs in xtReqType.
    request->reqType = static_cast<CARD8>(opcode);
    request->xtReqType = X_XTestFakeInput;
    request->type = static_cast<BYTE>(type);
    request->detail = static_cast<BYTE>(detail);
    // In this request the time is a delay in milliseconds; CurrentTime is 0, so the event comes
    // without a wait.
    request->time = CurrentTime;
    request->root = type == MotionNotify ? DefaultRootWindow(display) : None;
    request->rootX = static_cast<INT16>(rootX);
    request->rootY = static_cast<INT16>(rootY);
    request->deviceid = 0;
    UnlockDisplay(display);
    SyncHandle();
    // True means that the request was queued, not that the server has carried it out.
    return true;
}

} // namespace

int askWindowsOfProcessToClose(pid_t process)
{
    return visitWindowsOf(process, [](Display* display, Window window) {
        Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server sends the message to the client that created the
        // window, whatever events it selected.
        return XSendEvent(display, window, False, NoEventMask, &event) != 0;
    });
}

int countWindowsOfProcess(pid_t process)
{
    return visitWindowsOf(process, [](Display*, Window) { return true; });
}

bool clickScreenAt(int x, int y)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    // For motion, the detail False makes the coordinates absolute. Button events ignore
    // coordinates and land where the pointer is, so the move must come first.
    bool clicked = display && fakeInput(display.get(), MotionNotify, False, x, y)
        && fakeInput(display.get(), ButtonPress, Button1, 0, 0) && fakeInput(display.get(), ButtonRelease, Button1, 0, 0);
    if (display)
        XSync(display.get(), False);
    return clicked;
}

std::vector<unsigned long> pixelsOfScreen(int x, int y, unsigned width, unsigned height)
{
    std::vector<unsigned long> pixels;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return pixels;
    // The rectangle must lie wholly on the screen, or the server answers with a BadMatch error.
    XImage* image = XGetImage(display.get(), DefaultRootWindow(display.get()), x, y, width, height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    // The pixel at (column, row) ends up at row * width + column: with a width of 3, column 2 of
    // row 1 is element 5.
    for (unsigned row = 0; row < height; ++row)
        for (unsigned column = 0; column < width; ++column)
            pixels.push_back(XGetPixel(image, static_cast<int>(column), static_cast<int>(row)));
    XDestroyImage(image);
    return pixels;
}

TopLevelWindowWatch::TopLevelWindowWatch()
    : m_display(XOpenDisplay(nullptr))
{
    if (m_display) {
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        // Its round trip ensures that the server knows the event selection before the constructor
        // returns, so no later window is missed.
        mark();
    }
}

TopLevelWindowWatch::~TopLevelWindowWatch()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TopLevelWindowWatch::takeIn()
{
    if (!m_display)
        return;
    // Waits until the server has handled everything sent so far, which brings earlier events into
    // the queue; False keeps them there for the loop.
    XSync(m_display, False);
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // Other events of the root's children are read and dropped. A window that is hidden and
        // shown again counts as mapped twice.
        if (event.type == CreateNotify)
            ++m_created;
        else if (event.type == MapNotify)
            ++m_mapped;
    }
}

void TopLevelWindowWatch::mark()
{
    // Draining comes before the reset; otherwise events from before the mark would be counted
    // after it.
    takeIn();
    m_created = 0;
    m_mapped = 0;
}

// Reading does not reset the count, so repeated calls add up until the next mark.
int TopLevelWindowWatch::createdSinceMark()
{
    takeIn();
    return m_created;
}

int TopLevelWindowWatch::mappedSinceMark()
{
    takeIn();
    return m_mapped;
}

} // namespace sorvanite::test
