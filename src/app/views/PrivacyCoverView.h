#pragma once

#include "presenters/PrivacyCoverPresenter.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

namespace sorvanite {

// The privacy cover over the whole window: the navy field with the shield, "Sorvanite" and
// "Ephemeral RAM Session Protected". It comes at once and leaves with a short fade; while it is up
// it takes every click, so nothing under it can be used.
class PrivacyCoverView final : public Gtk::Revealer {
public:
    explicit PrivacyCoverView(PrivacyCoverPresenter& presenter);

    bool covering() const { return get_reveal_child(); }

private:
    void render(const PrivacyCoverState& state);

    Gtk::Box m_field{Gtk::Orientation::VERTICAL, 12};
    Gtk::Image m_icon;
    Gtk::Label m_title;
    Gtk::Label m_subtitle;
    ObservationToken m_observation;
};

} // namespace sorvanite
