#include "views/SheetStyleRules.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <map>

namespace sorvanite {

void installSheetStyleRules(const char* rules)
{
    // One provider per rule text, kept for the process like the display it is added to.
    static std::map<const char*, Glib::RefPtr<Gtk::CssProvider>> installed;
    if (installed.contains(rules))
        return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(rules);
    if (auto display = Gdk::Display::get_default())
        Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    installed.emplace(rules, std::move(provider));
}

} // namespace sorvanite
