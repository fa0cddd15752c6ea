#pragma once

#include "engine/pages/SecurityState.h"

#include <optional>
#include <string>

namespace sorvanite {

// One of the browser's own pages, ready for a tab: the document and the tab fields it sets.
//
// The caller applies it on the main thread when its document commits (and when it is asked for
// in a tab that has shown no page yet), in this order: the page flags, `lastSearchQuery`, the
// shown address (`lastRequestedURL` none, `urlString` and, for the active tab only, the address
// field), `latestTLSResult` when `clearsLatestTLSResult`, `title`, `securityState`,
// `tlsStatusText`; then it loads `html` into the tab's web view under a document address of the
// engine's own (BrowserTab::expectEnginePage), against which the page resolves nothing: every
// address in it is absolute. At the commit `standsFor` becomes the tab's address too. A field
// without a value is left as it was.
struct InternalPage {
    std::string html;

    std::optional<bool> isStartPage;
    std::optional<bool> isBlankPage;
    // Present: the tab's last search query becomes the inner value (none clears it).
    std::optional<std::optional<std::string>> lastSearchQuery;
    // Present: `lastRequestedURL` becomes none and `urlString` (and the active tab's address
    // field) becomes this text.
    std::optional<std::string> shownAddress;
    bool clearsLatestTLSResult = false;
    std::optional<std::string> title;
    std::optional<SecurityState> securityState;
    std::optional<std::string> tlsStatusText;
    // The address the page stands for: the blocked, warned-of or failed address. None for the
    // start, blank and search pages. A tab rebuilt while it shows the page asks for it again.
    std::optional<std::string> standsFor;

    bool operator==(const InternalPage&) const = default;
};

} // namespace sorvanite
