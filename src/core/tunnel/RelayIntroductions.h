#pragma once

#include "base/Bytes.h"
#include "tls/AsioConfig.h"
#include "tunnel/HandshakeFingerprint.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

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
// Before its bytes arrive, a connection is known by where it comes from: a client that connects
// from a source of its own (bindSource(), a port on 127.0.0.1 that no other socket can share)
// introduces that port with its packet, and the relay's listener never closes a connection from
// an introduced source to make room for a stranger's (introducedSource()). The source is known
// until the packet is claimed or withdrawn.
//
// Bounded: at most `capacity` introductions are held at once; past that a client goes without one
// (its connection is served as a stranger's). Thread-safe; a Ticket may outlive its holder.
class RelayIntroductions {
    struct Introduced {
        std::uint64_t number = 0;
        std::optional<std::uint16_t> sourcePort;
    };
    struct Held {
        explicit Held(std::size_t capacity) : capacity(capacity) {}
        const std::size_t capacity;
        std::mutex lock;
        std::uint64_t nextTicket = 1;
        std::unordered_map<HandshakeFingerprint, Introduced, HandshakeFingerprint::Hash> introduced;
        // The ports of the introduced sources, each that of one introduced packet.
        std::unordered_set<std::uint16_t> sourcePorts;

        void forget(const HandshakeFingerprint& packet, std::uint64_t number);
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

    // Opens `socket` bound to 127.0.0.1 on a port of the system's choice, without address reuse
    // (so no other socket can take the port while it is open), and gives the port: where a client
    // connects from when it introduces its source.
    static std::expected<std::uint16_t, std::error_code> bindSource(asio::ip::tcp::socket& socket);

    // Introduces a packet that the caller is about to send, and with it the port of bindSource()
    // that it is sent from, if any; an empty ticket when none can be held.
    Ticket introduce(ByteView handshakePacket, std::optional<std::uint16_t> sourcePort = std::nullopt);
    // True once for an introduced packet, which is then no longer introduced (nor its source).
    bool claim(const HandshakeFingerprint& packet);
    // True for a peer that connects from an introduced source.
    bool introducedSource(const asio::ip::tcp::endpoint& peer) const;
    std::size_t size() const;

private:
    std::shared_ptr<Held> m_held;
};

} // namespace sorvanite
