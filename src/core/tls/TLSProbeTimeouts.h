#pragma once

#include <chrono>

namespace sorvanite {

// The time limits of the TLS inspector's checks. Tests shorten them; the texts that name a limit
// ("Hx TLS probe timed out after 6s") keep the default's wording.
struct TLSProbeTimeouts {
    std::chrono::milliseconds rawProbe{6000};         // the hand-built hello exchange
    std::chrono::milliseconds certificateProbe{5000}; // the ordinary TLS connection for the leaf
    std::chrono::milliseconds overall{8000};          // how long a probe waits for both
    std::chrono::milliseconds torReachability{1500};  // the plain TCP connect to the proxy
};

} // namespace sorvanite
