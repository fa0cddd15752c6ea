#pragma once

#include "presenters/ShellColor.h"

#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace sorvanite {

// Gives `widget` the foreground class of `color`, removing the class of any colour it had.
void setForegroundColor(Gtk::Widget& widget, ShellColor color);

// Adds every CSS class of `classes` to `widget`.
void style(Gtk::Widget& widget, std::initializer_list<const char*> classes);

// Lays `label` out as a paragraph: aligned to the leading edge, wrapping between words (inside a
// word only when it does not fit on a line).
Gtk::Label& leadingLabel(Gtk::Label& label);

// Lets the text of `button` (given with set_label, before or after) wrap between its words,
// centred, so that the button, and a row of such buttons, can be narrower than its text on one
// line (never narrower than its longest word, which is never broken).
Gtk::Button& wrappingButton(Gtk::Button& button);

// Lets `picker`, a picker of a Gtk::StringList, be narrower than its longest text: in its button
// the chosen text ends in an ellipsis where it does not fit; in its list every text wraps as a
// paragraph's does (the chosen row has a check mark).
void setNarrowableRows(Gtk::DropDown& picker);

// A new managed image of the icon theme's `iconName` ("document-send-symbolic"). Gtk::Image's own
// text constructor reads a file of that name instead, and shows a broken image.
Gtk::Image& themeIcon(const std::string& iconName);

// Titles a libadwaita preferences group. The group reads its title as Pango markup; `title` is
// escaped, so that it shows as written ("Mode & Fail-Closed Kill-Switch", a repository's name),
// and wraps between words where the window is too narrow for it on one line.
void setGroupTitle(GtkWidget* group, std::string_view title);

// Names an icon-only control for assistive technologies, and shows the name as its tooltip.
void setAccessibleLabel(Gtk::Widget& widget, std::string_view label);

} // namespace sorvanite
