#pragma once

#include "presenters/ShellColor.h"

#include <gtkmm/widget.h>

namespace sorvanite {

// Gives `widget` the foreground class of `color`, removing the class of any colour it had.
void setForegroundColor(Gtk::Widget& widget, ShellColor color);

} // namespace sorvanite
