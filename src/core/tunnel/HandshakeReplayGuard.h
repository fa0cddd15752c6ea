#pragma once

#include "base/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace sorvanite {

// The built-in relay's memory of the handshake packets it has accepted. HxTPv1 gives the relay no
// part in the session keys: they follow from the client's packet and the relay's long-term keys
// alone, so a recorded packet, replayed, yields the keys of the recorded session again, and
// whatever the relay sealed for it would reuse that session's key and nonce sequence. So the
// relay accepts each packet once for as long as its keys live: the guard lives with the relay,
// whose keys never change (a new tunnel start makes a new relay with new keys and a new guard).
//
// Any bytes of the right shape derive keys (ML-KEM decapsulation never fails on a well-formed
// ciphertext), so a packet proves nothing by itself: the relay presents it here only once the
// first frame under its keys has opened, which only its sender can make, and before it dials or
// seals anything. Packets whose frame never opens never reach the guard and cannot fill it.
//
// Every byte of a packet enters its keys (the ciphertext through ML-KEM's re-encryption check,
// the client's public key and nonce through the key derivation), so two packets that differ in
// any byte never share keys. A packet is remembered by the first 16 bytes of its SHA-256 digest.
//
// Bounded: at most `capacity` packets (16 bytes each, about 50 MiB with the set's own overhead at
// the default). No entry is ever dropped while the keys live, since that would let its recording
// be replayed; once full (after that many tunnels whose first frame opened), every new handshake
// is refused (the tunnel fails closed until it is restarted with fresh keys). Thread-safe.
class HandshakeReplayGuard {
public:
    static constexpr std::size_t defaultCapacity = 1 << 20;

    explicit HandshakeReplayGuard(std::size_t capacity = defaultCapacity);
    HandshakeReplayGuard(const HandshakeReplayGuard&) = delete;
    HandshakeReplayGuard& operator=(const HandshakeReplayGuard&) = delete;

    // True the first time a packet is presented and there is room; false for a packet accepted
    // before, when the guard is full, or when the packet cannot be digested.
    bool admit(ByteView handshakePacket);
    std::size_t size() const;

private:
    using Fingerprint = std::array<std::uint8_t, 16>;
    struct FingerprintHash {
        std::size_t operator()(const Fingerprint& fingerprint) const;
    };

    const std::size_t m_capacity;
    mutable std::mutex m_lock;
    std::unordered_set<Fingerprint, FingerprintHash> m_accepted;
};

} // namespace sorvanite
