/*
 * Builds the sheet's widgets once and then keeps them in step with the presenter's state. User
 * input goes to the presenter, and changed state comes back through the observation into render(),
 * which writes it to the widgets. Those writes fire the same signals as the user would, so
 * m_rendering marks them and the input handlers ignore them. Cards are rebuilt from copies of what
 * was last shown, and a share URL in the state opens the share dialog.
 */
#include "views/TLSInspectorView.h"

#include "views/SheetStyleRules.h"
#include "views/WidgetDecoration.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

namespace sorvanite {
namespace {

// The result card's badge capsule (its colour at opacity 0.22) and its text sizes.
constexpr const char* tlsInspectorRules = R"css(
.sorvanite-tls-page { padding: 12px; }
.sorvanite-tls-card { margin-top: 3px; margin-bottom: 3px; }
.sorvanite-tls-host { font-weight: bold; }
.sorvanite-tls-badge { font-size: 0.7em; font-weight: bold; padding: 2px 7px; border-radius: 999px;
  background-color: alpha(currentColor, 0.22); }
.sorvanite-tls-exchange { font-size: 0.8em; font-family: monospace; }
.sorvanite-tls-small { font-size: 0.7em; }
.sorvanite-tls-flags { font-size: 0.7em; font-weight: bold; }
)css";

// The label is managed, so the box owns it; the returned reference is for further settings by the
// caller. Wrapping may break inside a word, since a long host name has no spaces to break at.
Gtk::Label& appendLine(Gtk::Box& box, const std::string& text, const char* cssClass, ShellColor color)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class(cssClass);
    label->set_xalign(0);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    setForegroundColor(*label, color);
    box.append(*label);
    return *label;
}

} // namespace

TLSInspectorView::TLSInspectorView(std::shared_ptr<BrowserViewModel> browser, TLSInspector& inspector,
                                   TLSInspectorPresenter::ProbeGate probesBlocked, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_close(std::move(close))
    , m_bar(TLSInspectorPresenter::title, [this] { m_presenter->done(); })
{
    installSheetStyleRules(tlsInspectorRules);
    // Closing waits for the main loop, so the button's handler has returned before the sheet can
    // be torn down. The lambda holds a copy of the callback rather than this, so it doesn't need
    // the view when it runs.
    m_presenter = TLSInspectorPresenter::create(std::move(browser), inspector, std::move(probesBlocked),
                                                [close = m_close] { Glib::signal_idle().connect_once(close); });
    using P = TLSInspectorPresenter;

    append(m_bar);

    m_page.add_css_class("sorvanite-tls-page");
    m_scroller.set_child(m_page);
    // With no sideways scrolling, long lines have to wrap within the sheet's width.
    m_scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_scroller.set_vexpand(true);
    append(m_scroller);

    // Active tab.
    m_activeGroup = addGroup(m_page, P::activeTabHeader.data());
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(m_activeGroup), GTK_WIDGET(m_activeCard.gobj()));

    // Prober.
    GtkWidget* prober = addGroup(m_page, P::proberHeader.data());
    auto* proberBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    m_host.set_placeholder_text("Host (e.g. " + std::string(P::defaultProbeHost) + ")");
    m_host.set_input_purpose(Gtk::InputPurpose::URL);
    m_host.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    // Setting the text in render() emits this signal too; the flag keeps that from going back to
    // the presenter as typing.
    m_host.signal_changed().connect([this] {
        if (!m_rendering)
            m_presenter->setProbeHost(m_host.get_text());
    });
    proberBox->append(m_host);
    auto* portLabel = Gtk::make_managed<Gtk::Label>(std::string(P::portLabel));
    portLabel->set_hexpand(true);
    portLabel->set_xalign(0);
    m_portRow.append(*portLabel);
    m_port.set_placeholder_text(std::string(P::portPlaceholder));
    m_port.set_input_purpose(Gtk::InputPurpose::NUMBER);
    m_port.set_alignment(1.0);
    m_port.set_size_request(80, -1);
    m_port.set_max_width_chars(6);
    m_port.signal_changed().connect([this] {
        if (!m_rendering)
            m_presenter->setProbePort(m_port.get_text());
    });
    m_portRow.append(m_port);
    proberBox->append(m_portRow);
    auto* torLabel = Gtk::make_managed<Gtk::Label>(std::string(P::torSwitchTitle));
    torLabel->set_hexpand(true);
    torLabel->set_xalign(0);
    m_torRow.append(*torLabel);
    m_tor.set_valign(Gtk::Align::CENTER);
    m_tor.property_active().signal_changed().connect([this] {
        if (!m_rendering)
            m_presenter->setProbeViaTor(m_tor.get_active());
    });
    m_torRow.append(m_tor);
    proberBox->append(m_torRow);
    auto* probeContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    m_probeLabel.set_hexpand(true);
    m_probeLabel.set_xalign(0);
    probeContent->append(m_probeLabel);
    probeContent->append(m_spinner);
    // A box as the child, in place of a plain button label, lets the spinner sit beside the text.
    m_probe.set_child(*probeContent);
    m_probe.add_css_class("suggested-action");
    m_probe.signal_clicked().connect([this] { m_presenter->runLiveProbe(); });
    proberBox->append(m_probe);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(prober), GTK_WIDGET(proberBox->gobj()));

    // Audit log.
    m_auditGroup = addGroup(m_page, "Audit Log (0)");
    auto* auditBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    m_filterRow.add_css_class("linked");
    setAccessibleLabel(m_filterRow, P::filterTitle);
    for (int mode = 0; mode < 3; ++mode) {
        auto& button = m_filters.at(static_cast<std::size_t>(mode));
        button.set_label(std::string(P::filterOptions.at(static_cast<std::size_t>(mode))));
        button.set_hexpand(true);
        // Joining the first button's group makes the three exclusive, so turning one on turns the
        // others off.
        if (mode > 0)
            button.set_group(m_filters.front());
        // A switch toggles two buttons: going from mode 0 to mode 2 fires for button 0, now
        // inactive and ignored, and for button 2, which passes on 2.
        button.signal_toggled().connect([this, mode] {
            if (!m_rendering && m_filters.at(static_cast<std::size_t>(mode)).get_active())
                m_presenter->setFilterMode(mode);
        });
        m_filterRow.append(button);
    }
    auditBox->append(m_filterRow);
    auditBox->append(m_auditCards);
    m_emptyAudit.set_text(std::string(P::emptyAuditText));
    m_emptyAudit.set_xalign(0);
    setForegroundColor(m_emptyAudit, ShellColor::secondary);
    auditBox->append(m_emptyAudit);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(m_auditGroup), GTK_WIDGET(auditBox->gobj()));

    // Export.
    GtkWidget* exports = addGroup(m_page, P::exportHeader.data());
    auto* exportBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    m_exportJSON.set_label(std::string(P::exportJSONTitle));
    m_exportJSON.signal_clicked().connect([this] { m_presenter->exportAudit(true); });
    m_exportCSV.set_label(std::string(P::exportCSVTitle));
    m_exportCSV.signal_clicked().connect([this] { m_presenter->exportAudit(false); });
    m_clear.set_label(std::string(P::clearTitle));
    m_clear.add_css_class("destructive-action");
    m_clear.signal_clicked().connect([this] { m_presenter->clearAuditLog(); });
    for (auto* button : {&m_exportJSON, &m_exportCSV, &m_clear})
        exportBox->append(*button);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(exports), GTK_WIDGET(exportBox->gobj()));

    // Once per presentation; the log is read again whenever the sheet shows again.
    signal_map().connect([this] {
        m_presenter->appear();
        m_presenter->reloadAuditLog();
    });
    // The first render fills the widgets from the current state; the observation then brings later
    // changes. Both come last because render() uses the groups and filter buttons set up above.
    render(m_presenter->state.get());
    m_observation = m_presenter->state.observe([this](const TLSInspectorState& state) { render(state); });
}

TLSInspectorView::~TLSInspectorView()
{
    // Dropped first: a dialog still up goes without answering into the presenter.
    m_shareDialog.reset();
}

// The title is read as a C string, so text passed through data() has to end in a null character.
// The page owns the new group, and the returned pointer is borrowed.
GtkWidget* TLSInspectorView::addGroup(Gtk::Box& page, const char* title)
{
    GtkWidget* group = adw_preferences_group_new();
    setGroupTitle(group, title);
    gtk_box_append(page.gobj(), group);
    return group;
}

// Runs on each state change, so it must cope with being called again with the same values. The
// flag stays set for all writes to the input widgets, and nothing may return before it is cleared.
void TLSInspectorView::render(const TLSInspectorState& state)
{
    m_rendering = true;
    gtk_widget_set_visible(m_activeGroup, state.activeTabCard.has_value());
    // The card is rebuilt when its content differs from the copy last shown; other changes, such
    // as typing a host, leave its widgets alone.
    if (state.activeTabCard != m_shownActiveCard) {
        m_shownActiveCard = state.activeTabCard;
        while (auto* child = m_activeCard.get_first_child())
            m_activeCard.remove(*child);
        if (state.activeTabCard)
            m_activeCard.append(*makeCard(*state.activeTabCard));
    }

    // Text that came from this field is already equal and is left as it is. Setting it again would
    // move the cursor while the user types.
    if (m_host.get_text().raw() != state.probeHost)
        m_host.set_text(state.probeHost);
    if (m_port.get_text().raw() != state.probePort)
        m_port.set_text(state.probePort);
    m_tor.set_active(state.probeViaTor);
    m_probeLabel.set_text(state.probeButtonTitle);
    m_spinner.set_visible(state.isProbing);
    m_spinner.set_spinning(state.isProbing);
    m_probe.set_sensitive(state.probeButtonEnabled);

    // Activating one button clears the others through the group. A mode outside 0 to 2 leaves the
    // selection unchanged, where at() would otherwise throw.
    if (state.filterMode >= 0 && state.filterMode < 3)
        m_filters.at(static_cast<std::size_t>(state.filterMode)).set_active(true);
    setGroupTitle(m_auditGroup, state.auditHeader);
    if (state.auditCards != m_shownAuditCards) {
        m_shownAuditCards = state.auditCards;
        while (auto* child = m_auditCards.get_first_child())
            m_auditCards.remove(*child);
        for (const auto& card : state.auditCards)
            m_auditCards.append(*makeCard(card));
    }
    m_emptyAudit.set_visible(state.auditCards.empty());
    m_rendering = false;

    // The URL can still be set when another change renders, so an active dialog is kept and not
    // opened twice. A finished one is replaced. Closing reports back through shareClosed(). The
    // parent window is null while the view isn't inside a window.
    if (state.shareURL && !(m_shareDialog && m_shareDialog->isActive())) {
        auto* root = dynamic_cast<Gtk::Window*>(get_root());
        m_shareDialog = std::make_unique<ShareDialog>(root, std::vector{*state.shareURL},
                                                                    [this] { m_presenter->shareClosed(); });
    }
}

// Returns a managed box that the caller has to append, which hands it to the container. The badge
// and the key exchange line share the card's colour.
Gtk::Widget* TLSInspectorView::makeCard(const TLSInspectorState::Card& card)
{
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    box->add_css_class("sorvanite-tls-card");
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto& host = appendLine(*top, card.hostLine, "sorvanite-tls-host", ShellColor::primary);
    // The host takes the spare width, which pushes the badge to the far end of the row.
    host.set_hexpand(true);
    auto& badge = appendLine(*top, card.badgeText, "sorvanite-tls-badge", card.color);
    badge.set_valign(Gtk::Align::CENTER);
    box->append(*top);
    appendLine(*box, card.keyExchangeLine, "sorvanite-tls-exchange", card.color);
    appendLine(*box, card.detailLine, "sorvanite-tls-small", ShellColor::secondary);
    // Flags and errors are optional: a card without them gets no label, so no blank line or extra
    // spacing.
    if (card.flagsLine)
        appendLine(*box, *card.flagsLine, "sorvanite-tls-flags", ShellColor::purple);
    if (card.errorLine)
        appendLine(*box, *card.errorLine, "sorvanite-tls-small", ShellColor::red);
    return box;
}

} // namespace sorvanite
