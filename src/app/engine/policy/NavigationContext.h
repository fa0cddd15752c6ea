#pragma once

#include "base/Url.h"
#include "threat/SpywareMatch.h"
#include "tunnel/QuantumVPNMode.h"

#include <functional>
#include <optional>
#include <string>

namespace sorvanite {

class ReissueMemory;

// What the navigation policy reads besides the action: the tab the web view belongs to, the
// session switches, the settings it needs and the two checks it may have to run. The checks are
// called only when a step needs them, so a tunnel status or an indicator lookup is never asked
// for an address that an earlier step already decided.
struct NavigationContext {
    // False when the web view belongs to no tab: internal addresses are refused and web
    // addresses pass unchecked.
    bool hasTab = false;
    // The tab's address equals the load the engine itself started in it and that has not
    // committed yet (the address bar, a re-issue, a rebuild).
    bool isEnginePendingLoad = false;
    // The action is a server redirect that the tab's main frame follows in a load that has not
    // committed yet (BrowserTab::isMainFrameRedirect). A frame's redirect is not, also one that
    // comes while the main frame's load is on its way: the page that made the frame still runs
    // until the new one commits, and may go on making frames.
    bool isMainFrameRedirect = false;
    // The tab shows one of the engine's own pages (start page, block, warning or error page, the
    // search results): the only pages whose links may use the internal addresses.
    bool showsEnginePage = false;
    // Set while the tab shows the post-quantum downgrade warning: the host it warns about
    // (UnicodeText::lowercased of the committed address's Url::host()), the only host its
    // "Proceed Anyway" link may allow.
    std::optional<std::string> downgradeWarningHost;

    bool spywareShieldEnabled = true;
    bool httpsOnlyEnabled = true;
    bool stripTrackingParams = true;
    bool killSwitchEnabled = false;
    // The tab's network session is held by the kill switch: every request of it but the loopback
    // names goes to a proxy that refuses it.
    bool sessionHeldByKillSwitch = false;
    QuantumVPNMode tunnelMode = QuantumVPNMode::off;

    // Whether the tunnel protects traffic now for the saved mode and profile.
    std::function<bool()> tunnelProtects;
    // The spyware engine's verdict on an address.
    std::function<std::optional<SpywareMatch>(const Url&)> checkSpyware;

    // The addresses re-issued in this tab since its last commit; none counts as empty.
    const ReissueMemory* reissued = nullptr;
};

} // namespace sorvanite
