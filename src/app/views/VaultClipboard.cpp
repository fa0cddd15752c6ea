/*
 * Gives GDK a zero-terminated copy of the text, and does nothing when there is no display.
 */
#include "views/VaultClipboard.h"

#include <gdk/gdk.h>
#include <string>

namespace sorvanite {

void VaultClipboard::setString(std::string_view text)
{
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_clipboard_set_text(gdk_display_get_clipboard(display), std::string(text).c_str());
}

} // namespace sorvanite
