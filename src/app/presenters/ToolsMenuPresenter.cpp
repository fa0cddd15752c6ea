#include "presenters/ToolsMenuPresenter.h"

namespace sorvanite {

std::vector<ToolsMenuPresenter::SheetRow> ToolsMenuPresenter::toolRows()
{
    using enum BrowserShellModel::Sheet;
    return {
        {"Post-Quantum Vault (ML-KEM-1024)", "key.fill", vault},
        {"Hx-TLS 1.3 Audit Log", "lock.shield", tlsInspector},
        {"Spyware & MVT Verifier", "ant.fill", spywareVerifier},
        {"GitHub Research Toolkit", "chevron.left.forwardslash.chevron.right", githubToolkit},
        {"AI Security Assistant", "sparkles", geminiAI},
        {"Quantum Tunneling VPN", "network.badge.shield.half.filled", quantumVPN},
    };
}

ToolsMenuPresenter::SheetRow ToolsMenuPresenter::settingsRow()
{
    return {"Settings & Appearance…", "gearshape.fill", BrowserShellModel::Sheet::settings};
}

void ToolsMenuPresenter::open(BrowserShellModel::Sheet sheet)
{
    m_model.openSheet(sheet);
}

void ToolsMenuPresenter::toggleFindBar()
{
    m_model.setShowFindBar(!m_model.showFindBar());
}

} // namespace sorvanite
