#include "engine/BrowserViewModel.h"

#include "base/AddressLength.h"
#include "engine/policy/TunnelLaunchPlan.h"

#include <optional>
#include <string>

namespace sorvanite {
namespace {

// The address a rebuilt tab loads again: none for the start and blank pages (the homepage comes
// instead); the address a block, warning or error page stands for (none when it stands for
// none); else the page's own address, or the last one the engine asked the tab to load.
std::optional<Url> rebuildTarget(const BrowserTab& tab)
{
    if (tab.isStartPage.get() || tab.isBlankPage.get())
        return std::nullopt;
    if (tab.isOnEnginePage()) {
        const auto& address = tab.enginePageAddress();
        return address ? Url::parse(*address) : std::nullopt;
    }
    const char* uri = webkit_web_view_get_uri(tab.webView());
    std::optional<Url> target = uri && *uri ? Url::parse(uri) : std::nullopt;
    return target ? target : tab.lastRequestedURL.get();
}

// The shown text of the address the page of `tab` has given itself, when that address is too
// long to load again (the history API needs no navigation); none otherwise.
std::optional<std::string> tooLongPageAddress(const BrowserTab& tab)
{
    if (tab.isStartPage.get() || tab.isBlankPage.get() || tab.isOnEnginePage())
        return std::nullopt;
    const char* uri = webkit_web_view_get_uri(tab.webView());
    if (!uri || !AddressLength::isTooLong(uri))
        return std::nullopt;
    return AddressLength::shown(uri);
}

} // namespace

void BrowserViewModel::rebuildAllTabsForNetworkPolicyChange()
{
    AppSettings snapshot = currentSettings();
    auto oldTabs = tabs.get();
    std::size_t activePosition = 0;
    for (std::size_t index = 0; index < oldTabs.size(); ++index) {
        if (oldTabs[index]->id == activeTabID.get()) {
            activePosition = index;
            break;
        }
    }

    std::vector<std::shared_ptr<BrowserTab>> newTabs;
    newTabs.reserve(oldTabs.size());
    for (const auto& old : oldTabs) {
        std::optional<std::string> tooLong = tooLongPageAddress(*old);
        std::optional<Url> target = tooLong ? std::nullopt : rebuildTarget(*old);
        std::optional<std::string> query = old->lastSearchQuery.get();
        retireTab(*old);

        auto tab = makeTab(snapshot);
        if (!tab)
            continue;
        newTabs.push_back(tab);
        if (query) {
            runAnonymousSearch(*query, *tab);
        } else if (tooLong) {
            // Refused, as a typed address that long would be: the tab still names the page it
            // stood for, as far as it kept its address.
            tab->isStartPage.set(false);
            tab->urlString.set(*tooLong);
            refuseAddress(*tab, AddressLength::refusedText);
        } else if (!target) {
            loadHomepage(*tab, snapshot);
        } else {
            nameNewTabAfter(*target, *tab);
            tab->isStartPage.set(false);
            tab->isBlankPage.set(false);
            tab->lastRequestedURL.set(*target);
            reissue(*target, *tab);
        }
    }
    tabs.set(newTabs);
    if (!newTabs.empty())
        activeTabID.set(newTabs[activePosition < newTabs.size() ? activePosition : 0]->id);

    if (torEnabled.get()) {
        showToast("Tor SOCKS5 (" + snapshot.torHost + ":" + std::to_string(snapshot.torPort) + ") enabled for all tabs");
        return;
    }
    auto status = quantumVPNManager->currentStatus(snapshot.quantumVPNMode, std::nullopt);
    if (!status.browserTunnelPort)
        showToast("Direct network mode restored");
    else
        showToast("Quantum Tunnel (ML-KEM-1024 \u00B7 127.0.0.1:" + std::to_string(*status.browserTunnelPort) + ") active");
}

void BrowserViewModel::reapplyContentRulesToTabs()
{
    AppSettings snapshot = currentSettings();
    // One script, with one new seed, for every tab.
    std::optional<UserScript> script = currentHardeningScript(snapshot);
    auto trackerList = trackerShieldEnabled.get() ? m_trackerRuleList : nullptr;
    auto httpsList = httpsOnlyEnabled.get() ? m_httpsRuleList : nullptr;
    for (const auto& tab : tabs.get())
        tab->replaceContentRules(trackerList, httpsList, script);
}

void BrowserViewModel::reapplyRequestRulesToTabs()
{
    PageRequestRules rules = currentRequestRules(currentSettings());
    for (const auto& tab : tabs.get())
        tab->setRequestRules(rules);
}

void BrowserViewModel::refreshNetworkProtectionPolicies()
{
    m_networkPathChanging = false;
    rebuildAllTabsForNetworkPolicyChange();
    vpnStatusRevision.set(vpnStatusRevision.get() + 1);
}

void BrowserViewModel::stopLocalTestRelay()
{
    if (!quantumVPNManager->isUsingBuiltInLocalRelay())
        return;
    quantumVPNManager->stopBrowserTunnel();
    vpnStatusRevision.set(vpnStatusRevision.get() + 1);
}

void BrowserViewModel::startTunnelAtLaunch(const AppSettings& launchSettings)
{
    TunnelLaunchPlan plan = TunnelLaunchPlan::forLaunch(launchSettings);
    switch (plan.start) {
    case TunnelLaunchPlan::Start::nothing:
        return;
    case TunnelLaunchPlan::Start::builtInRelay: {
        // A failed start leaves the tunnel down; the kill switch decides what may load.
        auto started = quantumVPNManager->startBuiltInLocalZaraderUzazir();
        if (!started)
            return;
        if (plan.storeBuiltInRelayChoice)
            settingsManager->update([](AppSettings& settings) { settings.quantumVPNUseBuiltInLocalRelay = true; });
        startRelayProbe(started->first);
        return;
    }
    case TunnelLaunchPlan::Start::savedProfile:
        if (quantumVPNManager->startBrowserTunnel(*plan.profile))
            startRelayProbe(*plan.profile);
        return;
    }
}

void BrowserViewModel::startRelayProbe(const ZaraderUzazirProfile& profile)
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    std::shared_ptr<MainExecutor> executor = m_mainExecutor;
    // The probe records its own outcome in the tunnel manager; the engine only tells the tunnel
    // screen to read the status again.
    quantumVPNManager->probeRelayHandshake(profile, std::chrono::seconds(4), [weakSelf, executor](TunnelResult<int>) {
        executor->post([weakSelf] {
            if (auto self = weakSelf.lock())
                self->vpnStatusRevision.set(self->vpnStatusRevision.get() + 1);
        });
    });
}

} // namespace sorvanite
