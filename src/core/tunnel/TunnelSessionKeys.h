#pragma once

#include "crypto/SecureBytes.h"

namespace sorvanite {

// The two AES-256-GCM keys of one HxTPv1 tunnel, one per direction. Copies are explicit, as for
// every secret.
struct TunnelSessionKeys {
    SecureBytes clientToServerKey;
    SecureBytes serverToClientKey;

    TunnelSessionKeys copy() const { return {clientToServerKey.copy(), serverToClientKey.copy()}; }
    bool operator==(const TunnelSessionKeys&) const = default;
};

} // namespace sorvanite
