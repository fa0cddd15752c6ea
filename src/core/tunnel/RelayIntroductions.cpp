#include "tunnel/RelayIntroductions.h"

namespace sorvanite {

RelayIntroductions::Ticket::Ticket(std::shared_ptr<Held> held, HandshakeFingerprint packet, std::uint64_t number)
    : m_held(std::move(held))
    , m_packet(packet)
    , m_number(number)
{
}

RelayIntroductions::Ticket& RelayIntroductions::Ticket::operator=(Ticket&& other) noexcept
{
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
    auto held = std::move(m_held);
    if (!held)
        return;
    std::lock_guard lock(held->lock);
    if (auto entry = held->introduced.find(m_packet); entry != held->introduced.end() && entry->second == m_number)
        held->introduced.erase(entry);
}

RelayIntroductions::RelayIntroductions(std::size_t capacity)
    : m_held(std::make_shared<Held>(capacity))
{
}

RelayIntroductions::Ticket RelayIntroductions::introduce(ByteView handshakePacket)
{
    auto packet = HandshakeFingerprint::of(handshakePacket);
    if (!packet)
        return {};
    std::lock_guard lock(m_held->lock);
    if (m_held->introduced.size() >= m_held->capacity)
        return {};
    auto number = m_held->nextTicket++;
    if (!m_held->introduced.emplace(*packet, number).second)
        return {};
    return Ticket(m_held, *packet, number);
}

bool RelayIntroductions::claim(const HandshakeFingerprint& packet)
{
    std::lock_guard lock(m_held->lock);
    return m_held->introduced.erase(packet) > 0;
}

std::size_t RelayIntroductions::size() const
{
    std::lock_guard lock(m_held->lock);
    return m_held->introduced.size();
}

} // namespace sorvanite
