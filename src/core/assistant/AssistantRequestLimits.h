#pragma once

#include <chrono>
#include <cstddef>

namespace sorvanite {

// What the assistant allows each of its HTTP exchanges: every reply is read against a size cap
// and a total time, besides the idle limits of the requests themselves.
struct AssistantRequestLimits {
    // A chat request to a provider, a configured endpoint or a local server, redirects included.
    std::chrono::milliseconds totalTimeout{std::chrono::minutes(3)};
    std::size_t maximumReplyBytes = 8 * 1024 * 1024;
    // Each probe of local server detection: connecting, silence, and the whole exchange.
    std::chrono::milliseconds probeConnectTimeout{3500};
    std::chrono::seconds probeIdleTimeout{4};
    std::chrono::milliseconds probeTotalTimeout{4000};
    std::size_t maximumModelListBytes = 1024 * 1024;
    // The on-device engine's chat call to a detected local server: how long it may stay silent.
    std::chrono::seconds localChatIdleTimeout{60};
};

} // namespace sorvanite
