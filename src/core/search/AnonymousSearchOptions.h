#pragma once

#include "base/NetworkPath.h"
#include "search/SearchServiceHosts.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// How one anonymous search runs; the browser fills it from the session switches and settings.
struct AnonymousSearchOptions {
    // Every request of the search goes through the SOCKS5 proxy at torHost:torPort (names
    // resolved by the proxy), with no direct fallback. A blank host means "127.0.0.1", port 0
    // means 1.
    bool useTorSOCKS5 = false;
    std::string torHost = "127.0.0.1";
    std::uint16_t torPort = 9050;
    bool stripTrackerParams = true;  // remove tracking query items from result links
    bool enableInstantAnswer = true; // fetch the encyclopedia card alongside
    bool enableSTIXScreening = true; // check every result link with the threat engine
    SearchServiceHosts hosts;
    // When set, every request goes this way instead (the browser's outbound path: Tor's proxy,
    // the tunnel's loopback proxy or direct), and a blocked path sends nothing: the page carries
    // networkBlockedMessage. The page counts as via Tor only for a SOCKS5 path.
    std::optional<NetworkPath> networkPath;
};

} // namespace sorvanite
