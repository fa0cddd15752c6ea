#pragma once

#include "presenters/ProgressLinePresenter.h"

#include <gtkmm/box.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/stack.h>

namespace sorvanite {

// The 2-pixel progress line while the active tab loads, else a faint divider.
class ProgressLineView final : public Gtk::Stack {
public:
    explicit ProgressLineView(BrowserShellModel& model);

    bool showsProgress() const { return get_visible_child() == &m_progress; }

private:
    void render(const ProgressLineState& state);

    ProgressLinePresenter m_presenter;
    Gtk::ProgressBar m_progress;
    Gtk::Box m_divider;
    ObservationToken m_observation;
};

} // namespace sorvanite
