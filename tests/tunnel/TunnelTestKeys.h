#pragma once

#include "crypto/MlKem.h"
#include "crypto/X25519KeyPair.h"
#include "tunnel/ZaraderUzazirProfile.h"

#include <cstdint>
#include <string>

namespace sorvanite::test {

// A relay's two key pairs and the profile that pins them, for tests that play the relay.
struct RelayKeysForTest {
    MlKem1024::KeyPair mlkem;
    X25519KeyPair x25519;
    ZaraderUzazirProfile profile;
};

// Fresh keys, pinned by a profile for 127.0.0.1:port.
RelayKeysForTest freshRelayKeys(std::uint16_t port = 1);
// The keys of the pinned handshake vector: ML-KEM-1024 from the seed 100, 101, ... 163 and the
// X25519 private key 0, 1, ... 31.
RelayKeysForTest vectorRelayKeys();

// Bytes first, first + 1, ... (wrapping), `count` of them.
Bytes countingBytes(std::uint8_t first, std::size_t count);

} // namespace sorvanite::test
