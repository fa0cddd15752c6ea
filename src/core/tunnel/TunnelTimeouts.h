#pragma once

#include "tunnel/AwaitingHeadLimit.h"

#include <chrono>
#include <cstddef>

namespace sorvanite {

// How long, and for how many connections at once, the tunnel waits for a peer before it gives a
// connection up. Tests shorten them.
struct TunnelTimeouts {
    // Connections that may wait for their request head (or handshake and command) at once, on the
    // proxy and on the built-in relay each (LoopbackListener); one more takes the place of the one
    // that has waited longest among those whose bytes have not arrived, which is closed. As many
    // refused connections may linger on the proxy (AwaitingHeadLimit).
    std::size_t connectionsAwaitingHead = AwaitingHeadLimit::defaultCapacity;
    // The first byte of a browser's request head, or of a relay client's handshake, must arrive
    // within this of the connection being accepted, else it is closed without a reply. Real
    // clients write as soon as they connect; an idle connection gives its place up early.
    std::chrono::milliseconds headFirstByte{5000};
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
