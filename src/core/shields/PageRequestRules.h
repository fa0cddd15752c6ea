#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// The rules every request of a tab's pages follows before it leaves the web process, whichever
// frame or script starts it and however it is started (typed, link, script, form, meta refresh,
// server redirect):
//  - HTTPS-only on: every "http" address of a host other than the loopback names is sent over
//    https on the same port, main frame, sub-frames and sub-resources alike;
//  - stripping on: the tracking parameters of a main-frame document's address are removed (the
//    address the page then commits with); other requests keep theirs.
// Pure: the web process extension decides which request is the main frame's document.
struct PageRequestRules {
    bool upgradeToHttps = true;
    bool stripTrackingParameters = true;

    // The address `address` must be sent as, or none to send it unchanged (also for a text that
    // is no address).
    std::optional<std::string> rewritten(std::string_view address, bool isMainFrameDocument) const;

    bool operator==(const PageRequestRules&) const = default;
};

} // namespace sorvanite
