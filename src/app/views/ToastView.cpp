#include "views/ToastView.h"

namespace sorvanite {

ToastView::ToastView(BrowserShellModel& model) : m_presenter(model)
{
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
    set_transition_duration(200);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::END);
    set_can_target(false);
    m_label.add_css_class("sorvanite-toast");
    m_label.set_wrap(true);
    set_child(m_label);
    render(m_presenter.state.get());
    m_observation = m_presenter.state.observe([this](const std::optional<std::string>& message) { render(message); });
}

void ToastView::render(const std::optional<std::string>& message)
{
    // The text stays while the banner leaves, so it does not go blank on its way out.
    if (message)
        m_label.set_text(*message);
    set_reveal_child(message.has_value());
}

} // namespace sorvanite
