#pragma once

#include "base/Bytes.h"
#include "tunnel/HandshakeFingerprint.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace sorvanite {

// The built-in relay runs in the same process as its clients (the loopback proxy's sessions and
// the relay probe), so a client can tell the relay, before it sends its handshake packet, that the
// packet is its own: it introduces the packet here, and the relay's listener, when an opening with
// that packet arrives, claims the introduction and serves the connection as its own client's,
// before any stranger's and without a place among theirs (LoopbackListener). A stranger cannot
// present an introduced packet: the packet is made of fresh random bytes and travels only over
// the loopback connection of its client; and a claim is used up at once, so the packet's replay
// is a stranger's (which the replay guard then turns away).
//
// Bounded: at most `capacity` introductions are held at once; past that a client goes without one
// (its connection is served as a stranger's). Thread-safe; a Ticket may outlive its holder.
class RelayIntroductions {
    struct Held {
        explicit Held(std::size_t capacity) : capacity(capacity) {}
        const std::size_t capacity;
        std::mutex lock;
        std::uint64_t nextTicket = 1;
        std::unordered_map<HandshakeFingerprint, std::uint64_t, HandshakeFingerprint::Hash> introduced;
    };

public:
    static constexpr std::size_t defaultCapacity = 4096;

    // One introduction, withdrawn when released or destroyed (harmless once it was claimed).
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }
        void release();
        bool held() const { return m_held != nullptr; }

    private:
        friend class RelayIntroductions;
        Ticket(std::shared_ptr<Held> held, HandshakeFingerprint packet, std::uint64_t number);

        std::shared_ptr<Held> m_held;
        HandshakeFingerprint m_packet;
        std::uint64_t m_number = 0;
    };

    explicit RelayIntroductions(std::size_t capacity = defaultCapacity);

    // Introduces a packet that the caller is about to send; an empty ticket when none can be held.
    Ticket introduce(ByteView handshakePacket);
    // True once for an introduced packet, which is then no longer introduced.
    bool claim(const HandshakeFingerprint& packet);
    std::size_t size() const;

private:
    std::shared_ptr<Held> m_held;
};

} // namespace sorvanite
