#pragma once

#include "presenters/ToastPresenter.h"

#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

namespace sorvanite {

// The toast banner, 12 pixels above the bottom of the page area; it slides up and fades in, and
// a new message replaces the text in place.
class ToastView final : public Gtk::Revealer {
public:
    explicit ToastView(BrowserShellModel& model);

    Glib::ustring text() const { return m_label.get_text(); }

private:
    void render(const std::optional<std::string>& message);

    ToastPresenter m_presenter;
    Gtk::Label m_label;
    ObservationToken m_observation;
};

} // namespace sorvanite
