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
//  4. a link to a web address asking for a new window opens a new tab with it, whose own load
//     meets the steps below: nothing of it ever acts on the tab it was clicked in;
//  5. the tunnel's kill switch for web addresses of non-loopback hosts: its page for the loads
//     that are certainly the main frame's, any other navigation refused where it stands;
//  6. the spyware shield for web addresses (loopback included);
//  7. the HTTPS-only upgrade of "http" addresses of non-loopback hosts and
//  8. tracking-parameter stripping of web addresses, both as a re-issue, only for the loads
//     that are certainly the main frame's (see below);
//  9. downloads; 10. allow.
//
// WebKitGTK does not say whether a navigation is the main frame's. Certainly the main frame's are
// the engine's own pending load and a server redirect that the main frame's load follows before
// it commits (the web view moves its address to it; a frame's redirect in that window leaves the
// address alone). Only these are re-issued with their upgraded or cleaned address. Every other
// navigation (a click, a form, a script, history, a meta refresh, a frame's redirect) may be a
// sub-frame's: the kill switch refuses it in its frame, the spyware shield still replaces the
// whole tab (with a page that stands for no address), and it is never re-issued as the tab's page,
// so a frame cannot take the tab over. The tab's web process extension upgrades and cleans those
// requests in their own frame before they leave (PageRequestRules), as it does every other
// request. Any other navigation asking for a new window never acts on the tab either: a block
// refuses it and no page is shown for it. For the tab's page state, a click or form submission
// with a user gesture, history and reloads count as the main frame's too (isMainFrame).
//
// A re-issued address comes back as the engine's pending load. Each address is re-issued at most
// once per commit: an upgrade that comes back as http:// ends at the error page, a stripped
// parameter that comes back is let through.
namespace sorvanite::NavigationPolicy {

inline constexpr std::string_view searchScheme = "hxsearch";
inline constexpr std::string_view actionScheme = "sorvanite-action";
inline constexpr std::string_view allowClassicalScheme = "sorvanite-allow-classical";

// True when the navigation is taken as the main frame's for the tab's page state (see above).
bool isMainFrame(const NavigationAction& action, const NavigationContext& context);
// True when the navigation is certainly the main frame's, the only ones the policy re-issues.
bool isCertainlyMainFrame(const NavigationAction& action, const NavigationContext& context);

NavigationDecision decide(const NavigationAction& action, const NavigationContext& context);

// The tab's status while its document goes over https instead of the plain address `from`.
std::string upgradeStatusText(const Url& from);

} // namespace sorvanite::NavigationPolicy
