#include "engine/BrowserViewModel.h"

namespace sorvanite {

// The kill switch holds at the network session of each tab, where every request passes (page,
// sub-resource, script, WebSocket, beacon, worker, download), not only where navigations are
// decided: a held session sends everything but loopback to a proxy that refuses it.

std::string BrowserViewModel::killSwitchProxyURI() const
{
    // Without a port of its own (no socket at all), the tab falls back to the discard port.
    return m_killSwitchPort ? "http://127.0.0.1:" + std::to_string(m_killSwitchPort->port()) : std::string();
}

std::string BrowserViewModel::currentTabProxyURI(const AppSettings& settings) const
{
    return BrowserTab::proxyURIFor(torEnabled.get(), settings.torHost, settings.torPort,
                                   quantumVPNManager->activeBrowserProxyConfiguration());
}

bool BrowserViewModel::tabIsHeld(const std::string& tabProxyURI, const AppSettings& settings) const
{
    // An empty host is no loopback name: the rule of a web navigation to any other host.
    return m_networkPathChanging || killSwitchBlocks({}, settings) || tabProxyURI != currentTabProxyURI(settings);
}

void BrowserViewModel::followKillSwitch()
{
    AppSettings settings = currentSettings();
    for (const auto& tab : tabs.get())
        tab->holdForKillSwitch(tabIsHeld(tab->proxyURI(), settings));
}

void BrowserViewModel::beginNetworkPathChange()
{
    m_networkPathChanging = true;
    followKillSwitch();
}

void BrowserViewModel::abandonNetworkPathChange()
{
    m_networkPathChanging = false;
    followKillSwitch();
}

} // namespace sorvanite
