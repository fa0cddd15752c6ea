/*
 * Keeps a bounded table of handshake packets announced by local clients, with the source ports
 * they come from. introduce() adds an entry and returns a ticket. The entry leaves through claim()
 * or through the ticket's release, whichever comes first, and both go through forget() so that the
 * packet and its port vanish together. Tickets share ownership of the table, and its lock guards
 * each access.
 */
#include "tunnel/RelayIntroductions.h"

namespace sorvanite {

// The caller holds the lock.
void RelayIntroductions::Held::forget(const HandshakeFingerprint& packet, std::uint64_t number)
{
    auto entry = introduced.find(packet);
    // The number tells apart two introductions of the same packet: if ticket 5 was claimed and the
    // packet introduced again as 6, releasing ticket 5 must leave entry 6 alone.
    if (entry == introduced.end() || entry->second.number != number)
        return;
    if (auto port = entry->second.sourcePort)
        sourcePorts.erase(*port);
    introduced.erase(entry);
}

RelayIntroductions::Ticket::Ticket(std::shared_ptr<Held> held, HandshakeFingerprint packet, std::uint64_t number)
    : m_held(std::move(held))
    , m_packet(packet)
    , m_number(number)
{
}

RelayIntroductions::Ticket& RelayIntroductions::Ticket::operator=(Ticket&& other) noexcept
{
    // The ticket held so far is withdrawn before the new one is taken over; self-assignment must
    // not withdraw its own entry.
    if (this != &other) {
        release();
        m_held = std::move(other.m_held);
        m_packet = other.m_packet;
        m_number = other.m_number;
    }
    return *this;
}

void RelayIntroductions::Ticket::release()
{
    // Moving the pointer out makes a second release a no-op. The local copy also keeps the mutex
    // alive until the guard, declared after it, has unlocked.
    auto held = std::move(m_held);
    if (!held)
        return;
    std::lock_guard lock(held->lock);
    held->forget(m_packet, m_number);
}

RelayIntroductions::RelayIntroductions(std::size_t capacity)
    : m_held(std::make_shared<Held>(capacity))
{
}

std::expected<std::uint16_t, std::error_code> RelayIntroductions::bindSource(asio::ip::tcp::socket& socket)
{
    std::error_code error;
    // Port 0 lets the system pick a free port, which is read back once the bind succeeds.
    asio::ip::tcp::endpoint source(asio::ip::address_v4::loopback(), 0);
    socket.open(source.protocol(), error);
    if (!error)
        socket.bind(source, error);
    std::uint16_t port = 0;
    if (!error)
        port = socket.local_endpoint(error).port();
    if (error) {
        // The close gets its own error code, so the first failure is the one returned.
        std::error_code ignored;
        socket.close(ignored);
        return std::unexpected(error);
    }
    return port;
}

RelayIntroductions::Ticket RelayIntroductions::introduce(ByteView handshakePacket,
                                                         std::optional<std::uint16_t> sourcePort)
{
    auto packet = HandshakeFingerprint::of(handshakePacket);
    if (!packet)
        return {};
    std::lock_guard lock(m_held->lock);
    // A port may belong to one entry at a time; otherwise forgetting one packet would drop the
    // port while another still relied on it.
    if (m_held->introduced.size() >= m_held->capacity || (sourcePort && m_held->sourcePorts.contains(*sourcePort)))
        return {};
    auto number = m_held->nextTicket++;
    // A packet already introduced keeps its first entry, and the second caller gets an empty
    // ticket. The port is recorded only after this succeeds, so a refusal leaves no stray port
    // behind.
    if (!m_held->introduced.emplace(*packet, Introduced{number, sourcePort}).second)
        return {};
    if (sourcePort)
        m_held->sourcePorts.insert(*sourcePort);
    return Ticket(m_held, *packet, number);
}

bool RelayIntroductions::claim(const HandshakeFingerprint& packet)
{
    std::lock_guard lock(m_held->lock);
    auto entry = m_held->introduced.find(packet);
    if (entry == m_held->introduced.end())
        return false;
    // Erases the entry under the same lock as the lookup, so of two concurrent claims for one
    // packet just one returns true. `entry` is invalid afterwards.
    m_held->forget(packet, entry->second.number);
    return true;
}

bool RelayIntroductions::introducedSource(const asio::ip::tcp::endpoint& peer) const
{
    // Ports are recorded without an address, so the same port number on another address must not
    // match.
    if (peer.address() != asio::ip::address(asio::ip::address_v4::loopback()))
        return false;
    std::lock_guard lock(m_held->lock);
    return m_held->sourcePorts.contains(peer.port());
}

std::size_t RelayIntroductions::size() const
{
    std::lock_guard lock(m_held->lock);
    return m_held->introduced.size();
}

} // namespace sorvanite
