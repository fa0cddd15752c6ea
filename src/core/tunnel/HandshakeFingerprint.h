#pragma once

#include "base/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sorvanite {

// What names one HxTPv1 handshake packet to the built-in relay: the first 16 bytes of the packet's
// SHA-256 digest. Every byte of a packet enters its keys (the ciphertext through ML-KEM's
// re-encryption check, the client's public key and nonce through the key derivation), so two
// packets with one fingerprint are, for any purpose of the relay, the same packet.
struct HandshakeFingerprint {
    std::array<std::uint8_t, 16> bytes{};

    // None when the digest cannot be made.
    static std::optional<HandshakeFingerprint> of(ByteView handshakePacket);

    bool operator==(const HandshakeFingerprint&) const = default;

    struct Hash {
        std::size_t operator()(const HandshakeFingerprint& fingerprint) const;
    };
};

} // namespace sorvanite
