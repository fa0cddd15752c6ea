#include "views/DisplayLoss.h"

#include <X11/Xlib.h>
#include <atomic>
#include <cstdlib>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <string_view>
#include <unistd.h>

namespace sorvanite {
namespace {

std::atomic<void (*)()> displayLossEnd = nullptr;

int endOnDisplayLoss(Display*)
{
    constexpr std::string_view said = "sorvanite: the connection to the display was lost; the browser ends\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, said.data(), said.size());
    if (auto end = displayLossEnd.load())
        end();
    ::_exit(EXIT_SUCCESS);
}

} // namespace

bool DisplayLoss::endProcessWith(void (*end)())
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    displayLossEnd = end;
    XSetIOErrorHandler(&endOnDisplayLoss);
    return true;
}

} // namespace sorvanite
