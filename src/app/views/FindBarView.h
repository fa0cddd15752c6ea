#pragma once

#include "presenters/FindBarPresenter.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>

namespace sorvanite {

// The find bar: shown while the view model's find bar flag is on.
class FindBarView final : public Gtk::Box {
public:
    explicit FindBarView(BrowserShellModel& model);

    Gtk::Entry& field() { return m_field; }

private:
    void render(const FindBarState& state);

    FindBarPresenter m_presenter;
    Gtk::Image m_icon;
    Gtk::Entry m_field;
    Gtk::Button m_previous;
    Gtk::Button m_next;
    Gtk::Button m_done;
    ObservationToken m_observation;
};

} // namespace sorvanite
