/*
 * Recolours a widget by swapping style classes: a colour missing from the removal list would keep
 * its class after a change.
 */
#include "views/ColoredWidget.h"

#include "views/ShellStyleSheet.h"

namespace sorvanite {

void setForegroundColor(Gtk::Widget& widget, ShellColor color)
{
    using enum ShellColor;
    for (auto each : {accent, green, orange, red, cyan, purple, primary, secondary})
        widget.remove_css_class(ShellStyleSheet::foregroundClass(each));
    widget.add_css_class(ShellStyleSheet::foregroundClass(color));
}

} // namespace sorvanite
