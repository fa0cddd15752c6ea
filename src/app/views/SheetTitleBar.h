#pragma once

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/label.h>
#include <string_view>

namespace sorvanite {

// The top bar every sheet shares: its title inline in the middle and "Done" at the trailing end;
// a sheet may add a leading control and controls before "Done".
class SheetTitleBar final : public Gtk::CenterBox {
public:
    SheetTitleBar(std::string_view title, std::function<void()> done);

    void setTitle(const Glib::ustring& title) { m_title.set_text(title); }
    Glib::ustring title() const { return m_title.get_text(); }
    Gtk::Button& doneButton() { return m_done; }
    void setLeading(Gtk::Widget& widget) { set_start_widget(widget); }
    // Puts `widget` at the trailing end, before "Done" and any control added earlier.
    void addTrailing(Gtk::Widget& widget) { m_trailing.prepend(widget); }

private:
    Gtk::Label m_title;
    Gtk::Box m_trailing{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Button m_done;
};

} // namespace sorvanite
