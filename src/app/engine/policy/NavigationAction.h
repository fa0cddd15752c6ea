#pragma once

#include "engine/policy/NavigationType.h"

#include <string>

namespace sorvanite {

// One navigation of a tab's web view as WebKit offers it for a decision. WebKitGTK gives no
// main-frame flag and no download flag; the policy works out what it needs from these fields.
struct NavigationAction {
    // The request's address as WebKit gives it; empty when the request has none.
    std::string address;
    NavigationType type = NavigationType::other;
    bool isUserGesture = false;
    bool isRedirect = false;
    // False when the action asks for a new window (a link with target "_blank").
    bool hasTargetFrame = true;
    // A link with a download attribute asking to be saved; WebKitGTK turns downloads out of
    // responses instead, so the engine leaves this false there.
    bool asksForDownload = false;
};

} // namespace sorvanite
