/*
 * Builds the security bar's state from the shell model: the active tab's badge, or a neutral one
 * without a tab, then the pills and the shield icon. The base class runs compute once from the
 * constructor and again at each change the model reports. The taps write nothing to the state
 * themselves; they act on the model.
 */
#include "presenters/SecurityBarPresenter.h"

#include "tunnel/QuantumVPNMode.h"

namespace sorvanite {

SecurityBarPresenter::SecurityBarPresenter(BrowserShellModel& model) : ModelStatePresenter(model)
{
    follow();
}

SecurityBarState SecurityBarPresenter::compute() const
{
    SecurityBarState state;
    auto tab = model().activeTab();
    state.badge = tab ? securityBadgeStyle(tab->securityState, tab->tlsStatusText)
                      : securityBadgeStyle(BrowserShellModel::SecurityState::neutral, std::string(noTabStatusText));

    // The settings are read afresh at every build of the bar, so the pill follows each commit.
    auto settings = model().settings();
    // A chosen mode gives its label in cyan, whatever the kill switch says; mode off with the kill
    // switch on gives the label for off in red; both off leaves the pill empty.
    if (settings.quantumVPNMode != QuantumVPNMode::off || settings.quantumVPNKillSwitch) {
        bool tunnelOn = settings.quantumVPNMode != QuantumVPNMode::off;
        state.tunnelPill = SecurityBarState::Pill{std::string(shortLabel(settings.quantumVPNMode)),
                                                  tunnelOn ? ShellColor::cyan : ShellColor::red};
    }
    state.torPillShown = model().torEnabled();
    bool shieldOn = model().spywareShieldEnabled();
    state.spywareShieldSystemImage = shieldOn ? "checkmark.shield.fill" : "shield.slash";
    state.spywareShieldColor = shieldOn ? ShellColor::green : ShellColor::secondary;
    state.accentColorHex = model().accentColorHex();
    return state;
}

void SecurityBarPresenter::tapBadge()
{
    model().openSheet(BrowserShellModel::Sheet::tlsInspector);
}

void SecurityBarPresenter::tapTunnelPill()
{
    model().openSheet(BrowserShellModel::Sheet::quantumVPN);
}

void SecurityBarPresenter::tapTorPill()
{
    model().setTorEnabled(!model().torEnabled());
}

void SecurityBarPresenter::tapAssistant()
{
    model().openSheet(BrowserShellModel::Sheet::geminiAI);
}

void SecurityBarPresenter::tapSpywareShield()
{
    model().openSheet(BrowserShellModel::Sheet::spywareVerifier);
}

} // namespace sorvanite
