#pragma once

#include "tunnel/AwaitingHeadLimit.h"

#include <chrono>
#include <cstddef>

namespace sorvanite {

// How long, and for how many connections at once, the tunnel waits for a peer before it gives a
// connection up. Tests shorten them.
struct TunnelTimeouts {
    // Connections that may wait for their request head at once, on the proxy and on the built-in
    // relay each (AwaitingHeadLimit); one more is closed as soon as it is accepted.
    std::size_t connectionsAwaitingHead = AwaitingHeadLimit::defaultCapacity;
    // The browser's request head must arrive within this, else the proxy closes without a reply.
    std::chrono::milliseconds requestHead{30000};
    // The relay's "OK" must arrive within this of the relay connection starting, else 502.
    std::chrono::milliseconds relayAcknowledgement{30000};
    // The built-in relay's wait for a client's handshake and command and for the target to
    // connect; a client that stays silent is closed, a target that never connects is refused.
    std::chrono::milliseconds relaySetup{30000};
    // How long a browser connection whose reply went out whole may still upload before it is
    // closed (LingeringClose).
    std::chrono::milliseconds lingeringClose{5000};
};

} // namespace sorvanite
