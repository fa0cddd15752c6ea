#pragma once

#include "presenters/SecurityBarPresenter.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace sorvanite {

// The top security bar: badge, spacer, tunnel pill, Tor pill, assistant and spyware buttons.
class SecurityBarView final : public Gtk::Box {
public:
    explicit SecurityBarView(BrowserShellModel& model);

    SecurityBarPresenter& presenter() { return m_presenter; }
    // The badge's text as shown, for the window's own checks.
    Glib::ustring badgeText() const { return m_badgeText.get_text(); }

private:
    void render(const SecurityBarState& state);

    SecurityBarPresenter m_presenter;
    Gtk::Button m_badge;
    Gtk::Box m_badgeContent{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image m_badgeIcon;
    Gtk::Label m_badgeText;
    Gtk::Box m_spacer;
    Gtk::Button m_tunnelPill;
    Gtk::Box m_tunnelContent{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Image m_tunnelIcon;
    Gtk::Label m_tunnelText;
    Gtk::Button m_torPill;
    Gtk::Button m_assistant;
    Gtk::Button m_spywareShield;
    Gtk::Image m_spywareIcon;
    ObservationToken m_observation;
};

} // namespace sorvanite
