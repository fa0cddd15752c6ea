#pragma once

#include "engine/policy/NavigationAction.h"
#include "engine/policy/NavigationContext.h"
#include "engine/policy/NavigationDecision.h"

#include <string_view>

// The decision on every navigation of a tab's web view, of the main frame and of sub-frames,
// before anything is requested. Pure: it reads the action and the context and returns what the
// engine must do; the engine carries the decision out (and remembers re-issues in the tab's
// ReissueMemory).
//
// In order, the first step that decides ends it:
//  1. no address: allow;
//  2. the internal addresses ("hxsearch", "sorvanite-action", "sorvanite-allow-classical",
//     schemes compared exactly): honoured only from the engine's own pages or its own pending
//     load, never from a redirect, and the allow only from the downgrade warning for the host it
//     warns about; refused otherwise (ignored, never loaded);
//  3. no tab: allow unchecked;
//  4. the tunnel's kill switch for web addresses of non-loopback hosts;
//  5. the spyware shield for web addresses (loopback included);
//  6. the HTTPS-only upgrade of main-frame "http" addresses of non-loopback hosts;
//  7. tracking-parameter stripping of main-frame web addresses;
//  8. downloads; 9. links asking for a new window open a new tab; 10. allow.
//
// WebKitGTK does not say whether a navigation is the main frame's. Main frame here means the
// engine's own pending load, a back/forward or reload, and a link click or form submission with a
// user gesture. Anything else (scripts, iframes, meta refresh) is possibly a sub-frame: it still
// meets the kill switch and the spyware shield (which replace the whole tab), but never makes the
// tab re-load another address, so an iframe cannot take the tab over; the HTTPS-upgrade rule list
// upgrades those loads inside WebKit instead.
//
// A re-issued address comes back as the engine's pending load. Each address is re-issued at most
// once per commit: an upgrade that comes back as http:// ends at the error page, a stripped
// parameter that comes back is let through.
namespace sorvanite::NavigationPolicy {

inline constexpr std::string_view searchScheme = "hxsearch";
inline constexpr std::string_view actionScheme = "sorvanite-action";
inline constexpr std::string_view allowClassicalScheme = "sorvanite-allow-classical";

// True when the navigation is taken as the main frame's (see above).
bool isMainFrame(const NavigationAction& action, const NavigationContext& context);

NavigationDecision decide(const NavigationAction& action, const NavigationContext& context);

} // namespace sorvanite::NavigationPolicy
