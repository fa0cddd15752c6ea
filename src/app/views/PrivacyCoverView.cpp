/*
 * Builds the cover once in the constructor and from then on changes only how it is revealed. Each
 * state from the presenter goes through render(), which sets the fade, the revealed child and
 * whether the cover takes input.
 */
#include "views/PrivacyCoverView.h"

#include "views/WidgetDecoration.h"
#include "views/SymbolIcons.h"

namespace sorvanite {

PrivacyCoverView::PrivacyCoverView(PrivacyCoverPresenter& presenter)
{
    set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    set_hexpand(true);
    set_vexpand(true);
    m_field.add_css_class("sorvanite-navy");
    m_field.set_valign(Gtk::Align::FILL);
    m_field.set_halign(Gtk::Align::FILL);

    auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    centre->set_valign(Gtk::Align::CENTER);
    centre->set_halign(Gtk::Align::CENTER);
    centre->set_vexpand(true);
    m_icon.set_from_icon_name(symbolIconName(PrivacyCoverPresenter::systemImage));
    m_icon.set_pixel_size(48);
    setForegroundColor(m_icon, ShellColor::accent);
    m_title.set_text(std::string(PrivacyCoverPresenter::title));
    m_title.add_css_class("sorvanite-cover-title");
    m_subtitle.set_text(std::string(PrivacyCoverPresenter::subtitle));
    m_subtitle.add_css_class("sorvanite-cover-subtitle");
    setForegroundColor(m_subtitle, ShellColor::secondary);
    centre->append(m_icon);
    centre->append(m_title);
    centre->append(m_subtitle);
    m_field.append(*centre);
    set_child(m_field);

    // The current state is drawn by hand first, then the observation takes over for later changes.
    render(presenter.state.get());
    m_observation = presenter.state.observe([this](const PrivacyCoverState& state) { render(state); });
}

void PrivacyCoverView::render(const PrivacyCoverState& state)
{
    // Coming: at once. Leaving: the short fade.
    set_transition_duration(state.animated ? PrivacyCoverPresenter::fadeOutMilliseconds : 0);
    // The revealer starts its transition here, so the duration has to be set before this call.
    set_reveal_child(state.showPrivacyCover);
    // Follows the state and not the fade: clicks pass through to the window as soon as the cover
    // starts to leave.
    set_can_target(state.showPrivacyCover);
}

} // namespace sorvanite
