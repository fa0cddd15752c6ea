#pragma once

#include "base/Bytes.h"
#include "crypto/MlKem.h"

#include <array>
#include <cstdint>

namespace sorvanite {

// A relay's public keys as a profile pins them, after the pin check: the parsed ML-KEM-1024 key,
// the raw X25519 key and the SHA-256 digest over both raw keys (the fingerprint).
struct PinnedRelayKeys {
    MlKem1024::EncapsulationKey mlkemPub;
    Bytes x25519Pub;
    std::array<std::uint8_t, 32> fingerprintDigest{};
};

} // namespace sorvanite
