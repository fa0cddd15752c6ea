#include "views/WidgetDecoration.h"

#include "views/ShellStyleSheet.h"

#include <adwaita.h>
#include <glibmm/markup.h>
#include <string>

namespace sorvanite {

void setForegroundColor(Gtk::Widget& widget, ShellColor color)
{
    using enum ShellColor;
    for (auto each : {accent, green, orange, red, cyan, purple, primary, secondary})
        widget.remove_css_class(ShellStyleSheet::foregroundClass(each));
    widget.add_css_class(ShellStyleSheet::foregroundClass(color));
}

void style(Gtk::Widget& widget, std::initializer_list<const char*> classes)
{
    for (const char* each : classes)
        widget.add_css_class(each);
}

Gtk::Label& leadingLabel(Gtk::Label& label)
{
    label.set_xalign(0);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    return label;
}

Gtk::Image& themeIcon(const std::string& iconName)
{
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(iconName);
    return *image;
}

void setGroupTitle(GtkWidget* group, std::string_view title)
{
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), Glib::Markup::escape_text(std::string(title)).c_str());
}

void setAccessibleLabel(Gtk::Widget& widget, std::string_view label)
{
    std::string text(label);
    widget.set_tooltip_text(text);
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

} // namespace sorvanite
