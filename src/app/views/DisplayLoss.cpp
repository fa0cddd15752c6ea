#include "views/DisplayLoss.h"

#include <X11/Xlib.h>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace sorvanite {
namespace {

std::atomic<void (*)()> displayLossEnd = nullptr;

void sayTheDisplayWent()
{
    std::string line = std::string(DisplayLoss::lostLine) + "\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

int endOnDisplayLoss(Display*)
{
    sayTheDisplayWent();
    if (auto end = displayLossEnd.load())
        end();
    ::_exit(EXIT_SUCCESS);
}

using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);

// Xlib's own XSetIOErrorHandler, found past this executable's.
SetIOErrorHandler xlibSetIOErrorHandler()
{
    static const auto xlib = reinterpret_cast<SetIOErrorHandler>(::dlsym(RTLD_NEXT, "XSetIOErrorHandler"));
    return xlib;
}

// What a library last asked for, handed back as the handler it replaces.
std::atomic<XIOErrorHandler> handlerAskedFor = nullptr;

} // namespace

void DisplayLoss::endProcessWith(void (*end)())
{
    displayLossEnd = end;
    if (auto set = xlibSetIOErrorHandler())
        handlerAskedFor = set(&endOnDisplayLoss);
}

bool DisplayLoss::x11DisplayAnswers()
{
    // GDK_BACKEND names the backends GTK may take, in order ("*" for any); without it GTK takes
    // Wayland where there is a compositor.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string_view backends = std::getenv("GDK_BACKEND") ? std::getenv("GDK_BACKEND") : "";
    bool x11First = backends.starts_with("x11");
    bool x11Allowed = backends.empty() || backends.find("x11") != std::string_view::npos
        || backends.find('*') != std::string_view::npos;
    if (!x11Allowed || (wayland && *wayland && !x11First))
        return false;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* display = XOpenDisplay(name);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

int DisplayLoss::endLaunchWithoutTheDisplay(void (*end)())
{
    sayTheDisplayWent();
    if (end)
        end();
    return EXIT_SUCCESS;
}

} // namespace sorvanite

// The process's Xlib I/O error handler stays the browser's once it is set: GDK's, set as GDK opens
// its display, would end the process with status 1 and nothing removed. Any other call, and every
// call before the browser's handler is set, goes to Xlib as it is.
extern "C" XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler handler)
{
    using namespace sorvanite;
    auto set = xlibSetIOErrorHandler();
    if (!set)
        return nullptr;
    if (!displayLossEnd.load())
        return set(handler);
    return handlerAskedFor.exchange(handler);
}
