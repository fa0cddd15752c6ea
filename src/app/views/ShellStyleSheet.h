#pragma once

#include "presenters/ShellColor.h"

#include <gtkmm/cssprovider.h>
#include <string>
#include <string_view>

namespace sorvanite {

// The app's look: the dark navy palette of the main screen, the bars and the cover, and the accent
// colour of the current theme. The fixed rules are installed once per display; the accent rules
// are replaced whenever the theme changes, so every widget re-tints at once.
class ShellStyleSheet {
public:
    ShellStyleSheet();
    ~ShellStyleSheet();
    ShellStyleSheet(const ShellStyleSheet&) = delete;
    ShellStyleSheet& operator=(const ShellStyleSheet&) = delete;

    // `hex` is "#RRGGBB"; the same value as last time changes nothing.
    void setAccentColor(std::string_view hex);
    const std::string& accentColor() const { return m_accent; }

    // The CSS class that paints a widget's foreground in `color`.
    static const char* foregroundClass(ShellColor color);

private:
    Glib::RefPtr<Gtk::CssProvider> m_fixed;
    Glib::RefPtr<Gtk::CssProvider> m_accentRules;
    std::string m_accent;
};

} // namespace sorvanite
