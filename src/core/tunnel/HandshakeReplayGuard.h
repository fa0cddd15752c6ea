#pragma once

#include "tunnel/HandshakeFingerprint.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <unordered_set>

namespace sorvanite {

// The built-in relay's memory of the handshake packets it has seen. HxTPv1 gives the relay no
// part in the session keys: they follow from the client's packet and the relay's long-term keys
// alone, so a recorded packet, replayed, yields the keys of the recorded session again, and
// whatever the relay sealed for it would reuse that session's key and nonce sequence. So the
// relay accepts each packet once for as long as its keys live: the guard lives with the relay,
// whose keys never change (a new tunnel start makes a new relay with new keys and a new guard).
//
// Any bytes of the right shape derive keys (ML-KEM decapsulation never fails on a well-formed
// ciphertext), so a packet proves nothing by itself: the relay admits it only once the first
// frame under its keys has opened, which only its sender can make, and before it dials or seals
// anything. Admitted packets are never forgotten while the keys live, since that would let their
// recording be replayed; once `capacity` are held (after that many tunnels whose first frame
// opened), every new handshake is refused (the tunnel fails closed until it is restarted with
// fresh keys). About 50 MiB with the set's own overhead at the default.
//
// A packet whose first frame did not open is refused, and the latest `refusedCapacity` of those
// are remembered as well: a client never sends its packet twice, and the same bytes would derive
// the same keys and fail again, so a packet that is known, admitted or refused, is turned away
// before its key agreement runs: sending the same opening again and again costs the relay a
// digest each time. Refused packets are forgotten oldest first (that costs only the work again),
// so they never fill the guard. Thread-safe.
class HandshakeReplayGuard {
public:
    static constexpr std::size_t defaultCapacity = 1 << 20;
    static constexpr std::size_t defaultRefusedCapacity = 1 << 14;

    explicit HandshakeReplayGuard(std::size_t capacity = defaultCapacity,
                                  std::size_t refusedCapacity = defaultRefusedCapacity);
    HandshakeReplayGuard(const HandshakeReplayGuard&) = delete;
    HandshakeReplayGuard& operator=(const HandshakeReplayGuard&) = delete;

    // True the first time a packet is admitted and there is room; false for a packet seen before
    // (admitted or refused) and when the guard is full.
    bool admit(const HandshakeFingerprint& packet);
    // Remembers a packet whose first frame did not open.
    void refuse(const HandshakeFingerprint& packet);
    // True for a packet admitted before or among the remembered refused ones.
    bool known(const HandshakeFingerprint& packet) const;
    // The admitted packets.
    std::size_t size() const;

private:
    using Fingerprints = std::unordered_set<HandshakeFingerprint, HandshakeFingerprint::Hash>;

    const std::size_t m_capacity;
    const std::size_t m_refusedCapacity;
    mutable std::mutex m_lock;
    Fingerprints m_accepted;
    Fingerprints m_refused;
    // The refused ones in the order they came, the oldest first.
    std::deque<HandshakeFingerprint> m_refusedOrder;
};

} // namespace sorvanite
