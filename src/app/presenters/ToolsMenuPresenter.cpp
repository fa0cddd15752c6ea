/*
 * Builds the rows of the tools menu and turns the choice of a row into a call on the shell model.
 * Each row carries an enum value beside its title: open() passes a sheet on as it is, while
 * setSwitch() and run() pick the matching model call. Nothing is cached, so isOn() and the
 * downloads count give the model's value at the time of the call.
 */
#include "presenters/ToolsMenuPresenter.h"

namespace sorvanite {

// Needs an instance, unlike the other row lists, because the downloads title holds the model's
// count: three downloads give "Ephemeral Downloads (3)".
std::vector<ToolsMenuPresenter::SheetRow> ToolsMenuPresenter::toolRows() const
{
    using enum BrowserShellModel::Sheet;
    return {
        {"Post-Quantum Vault (ML-KEM-1024)", "key.fill", vault},
        {"Hx-TLS 1.3 Audit Log", "lock.shield", tlsInspector},
        {"Spyware & MVT Verifier", "ant.fill", spywareVerifier},
        {"GitHub Research Toolkit", "chevron.left.forwardslash.chevron.right", githubToolkit},
        {"AI Security Assistant", "sparkles", geminiAI},
        {"Quantum Tunneling VPN", "network.badge.shield.half.filled", quantumVPN},
        {std::string(downloadsTitlePrefix) + std::to_string(m_model.downloadCount()) + ")", downloadsSystemImage,
         downloads},
    };
}

ToolsMenuPresenter::SheetRow ToolsMenuPresenter::settingsRow()
{
    return {"Settings & Appearance…", "gearshape.fill", BrowserShellModel::Sheet::settings};
}

// The rows carry no on or off value; isOn() reads it for a row's sessionSwitch. A new switch needs
// a row here and a case in both isOn() and setSwitch().
std::vector<ToolsMenuPresenter::SwitchRow> ToolsMenuPresenter::switchRows()
{
    using enum SessionSwitch;
    return {
        {"Tor SOCKS5 Routing", tor},
        {"Hx-Only Mode (X25519MLKEM768)", hxOnly},
        {"HTTPS-Only Mode", httpsOnly},
        {"MVT STIX 2.1 Spyware Shield", spywareShield},
        {"Tracker & Fingerprint Shield", trackerShield},
    };
}

std::vector<ToolsMenuPresenter::CommandRow> ToolsMenuPresenter::pageRows()
{
    using enum PageCommand;
    return {
        {findInPageTitle, findInPageSystemImage, findInPage},
        {"Zoom In", "plus.magnifyingglass", zoomIn},
        {"Zoom Out", "minus.magnifyingglass", zoomOut},
        {"Reset Zoom", "1.magnifyingglass", resetZoom},
    };
}

void ToolsMenuPresenter::open(BrowserShellModel::Sheet sheet)
{
    m_model.openSheet(sheet);
}

void ToolsMenuPresenter::toggleFindBar()
{
    m_model.setShowFindBar(!m_model.showFindBar());
}

bool ToolsMenuPresenter::isOn(SessionSwitch sessionSwitch) const
{
    switch (sessionSwitch) {
    case SessionSwitch::tor:
        return m_model.torEnabled();
    case SessionSwitch::hxOnly:
        return m_model.hxOnlyEnabled();
    case SessionSwitch::httpsOnly:
        return m_model.httpsOnlyEnabled();
    case SessionSwitch::spywareShield:
        return m_model.spywareShieldEnabled();
    case SessionSwitch::trackerShield:
        return m_model.trackerShieldEnabled();
    }
    // Reached only by a value outside the enumerators.
    return false;
}

void ToolsMenuPresenter::setSwitch(SessionSwitch sessionSwitch, bool on)
{
    switch (sessionSwitch) {
    case SessionSwitch::tor:
        m_model.setTorEnabled(on);
        return;
    case SessionSwitch::hxOnly:
        m_model.setHxOnlyEnabled(on);
        return;
    case SessionSwitch::httpsOnly:
        m_model.setHttpsOnlyEnabled(on);
        return;
    case SessionSwitch::spywareShield:
        m_model.setSpywareShieldEnabled(on);
        return;
    case SessionSwitch::trackerShield:
        m_model.setTrackerShieldEnabled(on);
        return;
    }
}

void ToolsMenuPresenter::run(PageCommand command)
{
    switch (command) {
    case PageCommand::findInPage:
        // A toggle, so choosing the find row a second time hides the bar again.
        toggleFindBar();
        return;
    case PageCommand::zoomIn:
        m_model.adjustZoom(zoomStep);
        return;
    case PageCommand::zoomOut:
        // The same step with the opposite sign: 0.15 in, -0.15 out. No limit on the scale is
        // applied here.
        m_model.adjustZoom(-zoomStep);
        return;
    case PageCommand::resetZoom:
        m_model.resetZoom();
        return;
    }
}

} // namespace sorvanite
