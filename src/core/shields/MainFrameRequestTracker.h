#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// Tells, inside the web process, which request of a page is its main frame's document: WebKit's
// "send-request" names no frame. The page's address (WebKitWebPage's "uri") is the main frame's
// provisional address from the start of its load, before its document is requested, and follows
// each server redirect only after the redirected request was sent. So a request is the main
// frame's document when
//  - it asks for the page's address itself (the first request of the load), or
//  - it follows a redirect answered to the page's address or to the main-frame request this
//    tracker saw sent last (the address as rewritten, which WebKit reports only at the commit).
// A sub-frame or sub-resource asking for the page's own address counts as the main frame's; it
// can carry nothing the page's address does not. One per page; not thread-safe.
class MainFrameRequestTracker {
public:
    // `redirectedFrom`: the address of the response that redirected to `request`, if any.
    bool isMainFrameDocument(std::string_view request, std::optional<std::string_view> redirectedFrom,
                             std::string_view pageAddress) const;
    // The main frame's document request leaves as `address`.
    void sent(std::string address) { m_lastSent = std::move(address); }

private:
    std::string m_lastSent;
};

} // namespace sorvanite
