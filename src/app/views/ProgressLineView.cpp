/*
 * Switches a two-child stack between a progress bar and a divider as the presenter's state
 * changes.
 */
#include "views/ProgressLineView.h"

namespace sorvanite {

ProgressLineView::ProgressLineView(BrowserShellModel& model) : m_presenter(model)
{
    m_progress.add_css_class("sorvanite-progress");
    m_divider.add_css_class("sorvanite-divider");
    m_divider.set_size_request(-1, 1);
    add(m_progress);
    add(m_divider);
    // Lets the stack's height follow the visible child, so the divider does not take up the
    // progress bar's height.
    set_vhomogeneous(false);
    render(m_presenter.state.get());
    m_observation = m_presenter.state.observe([this](const ProgressLineState& state) { render(state); });
}

void ProgressLineView::render(const ProgressLineState& state)
{
    if (state.showsProgress) {
        m_progress.set_fraction(state.fraction);
        set_visible_child(m_progress);
    } else {
        set_visible_child(m_divider);
    }
}

} // namespace sorvanite
