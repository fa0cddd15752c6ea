#pragma once

#include "search/SearchServiceHosts.h"

#include <cstdint>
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
};

} // namespace sorvanite
