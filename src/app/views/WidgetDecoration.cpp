#include "views/WidgetDecoration.h"

#include "views/ShellStyleSheet.h"

#include <adwaita.h>
#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringobject.h>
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

Gtk::Button& wrappingButton(Gtk::Button& button)
{
    // A button without its title yet gets its label now; set_label keeps it for the title.
    if (!button.get_child())
        button.set_label("");
    if (auto* label = dynamic_cast<Gtk::Label*>(button.get_child())) {
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD);
        label->set_justify(Gtk::Justification::CENTER);
    }
    return button;
}

namespace {

// The rows of a picker of strings: in its button the text, cut with an ellipsis; in its list the
// text wrapped, and a check mark on the chosen row.
Glib::RefPtr<Gtk::ListItemFactory> wrappingRowFactory(Gtk::DropDown& picker, bool inList)
{
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([inList](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto& text = *Gtk::make_managed<Gtk::Label>();
        if (inList) {
            leadingLabel(text);
        } else {
            text.set_xalign(0);
            text.set_ellipsize(Pango::EllipsizeMode::END);
        }
        text.set_hexpand(true);
        row->append(text);
        if (inList)
            row->append(themeIcon("object-select-symbolic"));
        item->set_child(*row);
    });
    factory->signal_bind().connect([&picker, inList](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* text = dynamic_cast<Gtk::Label*>(item->get_child()->get_first_child());
        auto string = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
        if (!text || !string)
            return;
        text->set_text(string->get_string());
        if (inList)
            text->get_next_sibling()->set_opacity(item->get_position() == picker.get_selected() ? 1 : 0);
    });
    return factory;
}

// Lets every label below `root` that shows `markup` wrap between words instead of ending in an
// ellipsis.
void wrapLabelsOf(GtkWidget* root, const char* markup)
{
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_LABEL(child) && g_strcmp0(gtk_label_get_label(GTK_LABEL(child)), markup) == 0) {
            gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_NONE);
            gtk_label_set_wrap(GTK_LABEL(child), TRUE);
            gtk_label_set_wrap_mode(GTK_LABEL(child), PANGO_WRAP_WORD_CHAR);
        } else {
            wrapLabelsOf(child, markup);
        }
    }
}

} // namespace

void setNarrowableRows(Gtk::DropDown& picker)
{
    picker.set_factory(wrappingRowFactory(picker, false));
    picker.set_list_factory(wrappingRowFactory(picker, true));
}

Gtk::Image& themeIcon(const std::string& iconName)
{
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(iconName);
    return *image;
}

void setGroupTitle(GtkWidget* group, std::string_view title)
{
    auto markup = Glib::Markup::escape_text(std::string(title));
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), markup.c_str());
    // libadwaita ends a long title in an ellipsis; on a window as narrow as a phone it wraps.
    wrapLabelsOf(group, markup.c_str());
}

void setAccessibleLabel(Gtk::Widget& widget, std::string_view label)
{
    std::string text(label);
    widget.set_tooltip_text(text);
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

} // namespace sorvanite
