#pragma once

#include "presenters/ShellColor.h"

#include <gtkmm/widget.h>
#include <string_view>

namespace sorvanite {

// Gives `widget` the foreground class of `color`, removing the class of any colour it had.
void setForegroundColor(Gtk::Widget& widget, ShellColor color);

// Names an icon-only control for assistive technologies, and shows the name as its tooltip.
void setAccessibleLabel(Gtk::Widget& widget, std::string_view label);

} // namespace sorvanite
