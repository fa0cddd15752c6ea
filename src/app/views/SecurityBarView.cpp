/*
 * Lays out a row of buttons once, then keeps their icons, texts, colours and visibility in step
 * with the presenter's state. Clicks go the other way: each handler only calls the matching tap
 * method on the presenter and changes no widget itself. What the bar shows therefore changes in
 * one place, render(), which runs once at construction and again for each observed state.
 */
#include "views/SecurityBarView.h"

#include "views/WidgetDecoration.h"
#include "views/SymbolIcons.h"

namespace sorvanite {
namespace {

// A pill's label: the icon and the text side by side.
Gtk::Box* pillContent(std::string_view text)
{
    // Managed widgets belong to the container they are put in, so the caller must place the
    // returned box in a parent, as the Tor pill does with set_child().
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    content->append(themeIcon(symbolIconName(SecurityBarPresenter::pillSystemImage)));
    content->append(*Gtk::make_managed<Gtk::Label>(std::string(text)));
    return content;
}

} // namespace

SecurityBarView::SecurityBarView(BrowserShellModel& model)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8)
    , m_presenter(model)
{
    add_css_class("sorvanite-security-bar");
    set_valign(Gtk::Align::START);

    m_badgeText.set_single_line_mode(true);
    // An ellipsized label can shrink below its full text width, so a long badge text is cut at its
    // end and does not force the bar wider.
    m_badgeText.set_ellipsize(Pango::EllipsizeMode::END);
    m_badgeContent.append(m_badgeIcon);
    m_badgeContent.append(m_badgeText);
    m_badge.set_child(m_badgeContent);
    m_badge.add_css_class("flat");
    m_badge.add_css_class("sorvanite-badge");
    m_badge.signal_clicked().connect([this] { m_presenter.tapBadge(); });
    append(m_badge);

    // Takes up the spare width, which pushes the widgets appended after it to the far end. The
    // minimum of 4 pixels keeps a gap when there is no width to spare.
    m_spacer.set_hexpand(true);
    m_spacer.set_size_request(4, -1);
    append(m_spacer);

    m_tunnelContent.append(m_tunnelIcon);
    m_tunnelContent.append(m_tunnelText);
    m_tunnelIcon.set_from_icon_name(symbolIconName(SecurityBarPresenter::pillSystemImage));
    m_tunnelPill.set_child(m_tunnelContent);
    m_tunnelPill.add_css_class("flat");
    m_tunnelPill.add_css_class("sorvanite-pill");
    m_tunnelPill.signal_clicked().connect([this] { m_presenter.tapTunnelPill(); });
    append(m_tunnelPill);

    m_torPill.set_child(*pillContent(SecurityBarPresenter::torPillText));
    m_torPill.add_css_class("flat");
    m_torPill.add_css_class("sorvanite-pill");
    m_torPill.add_css_class("purple");
    setForegroundColor(m_torPill, ShellColor::purple);
    m_torPill.signal_clicked().connect([this] { m_presenter.tapTorPill(); });
    append(m_torPill);

    m_assistant.set_icon_name(symbolIconName(SecurityBarPresenter::assistantSystemImage));
    m_assistant.add_css_class("flat");
    m_assistant.add_css_class("sorvanite-round");
    setForegroundColor(m_assistant, ShellColor::accent);
    setAccessibleLabel(m_assistant, SecurityBarPresenter::assistantAccessibilityLabel);
    m_assistant.signal_clicked().connect([this] { m_presenter.tapAssistant(); });
    append(m_assistant);

    m_spywareShield.set_child(m_spywareIcon);
    m_spywareShield.add_css_class("flat");
    m_spywareShield.add_css_class("sorvanite-round");
    setAccessibleLabel(m_spywareShield, SecurityBarPresenter::spywareAccessibilityLabel);
    m_spywareShield.signal_clicked().connect([this] { m_presenter.tapSpywareShield(); });
    append(m_spywareShield);

    render(m_presenter.state.get());
    m_observation = m_presenter.state.observe([this](const SecurityBarState& state) { render(state); });
}

void SecurityBarView::render(const SecurityBarState& state)
{
    m_badgeIcon.set_from_icon_name(symbolIconName(state.badge.systemImage));
    setForegroundColor(m_badgeIcon, state.badge.color);
    setForegroundColor(m_badge, state.badge.color);
    m_badgeText.set_text(state.badge.text);

    // Without a pill in the state the button is hidden and keeps its last text and colour, which
    // are set again when a pill comes back.
    m_tunnelPill.set_visible(state.tunnelPill.has_value());
    if (state.tunnelPill) {
        m_tunnelText.set_text(state.tunnelPill->text);
        setForegroundColor(m_tunnelPill, state.tunnelPill->color);
        // Classes add up, so both are taken off before one is put on. Otherwise a pill going from
        // red to another colour would carry "red" and "cyan" together.
        m_tunnelPill.remove_css_class("cyan");
        m_tunnelPill.remove_css_class("red");
        // Only red has a class of its own here; every other colour gets "cyan", while the
        // foreground set above still uses the exact colour from the state.
        m_tunnelPill.add_css_class(state.tunnelPill->color == ShellColor::red ? "red" : "cyan");
    }
    m_torPill.set_visible(state.torPillShown);

    m_spywareIcon.set_from_icon_name(symbolIconName(state.spywareShieldSystemImage));
    setForegroundColor(m_spywareShield, state.spywareShieldColor);
}

} // namespace sorvanite
