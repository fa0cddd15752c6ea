/*
 * Keeps the waiting places in a map keyed by a rising ticket, so the first entry is the oldest.
 * take() adds an entry, removing the oldest when full, and the Slot it returns finds its entry
 * again by ticket. A ticket missing from the map means the place was evicted.
 */
#include "tunnel/AwaitingHeadLimit.h"

namespace sorvanite {

AwaitingHeadLimit::Slot& AwaitingHeadLimit::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        // The old place goes back first; otherwise its entry would stay counted with no slot to
        // remove it.
        release();
        m_places = std::move(other.m_places);
        m_ticket = other.m_ticket;
    }
    return *this;
}

void AwaitingHeadLimit::Slot::onEvicted(std::function<void()> evict)
{
    if (!m_places)
        return;
    {
        std::lock_guard lock(m_places->lock);
        auto entry = m_places->waiting.find(m_ticket);
        if (entry != m_places->waiting.end()) {
            entry->second = std::move(evict);
            return;
        }
    }
    m_places.reset();
    if (evict)
        evict();
}

void AwaitingHeadLimit::Slot::release()
{
    auto places = std::move(m_places);
    if (!places)
        return;
    // The handler is destroyed outside the lock: it may hold the last reference to its connection.
    std::function<void()> dropped;
    std::lock_guard lock(places->lock);
    if (auto entry = places->waiting.find(m_ticket); entry != places->waiting.end()) {
        dropped = std::move(entry->second);
        places->waiting.erase(entry);
    }
}

AwaitingHeadLimit::AwaitingHeadLimit(std::size_t capacity)
    : m_places(std::make_shared<Places>(capacity))
{
}

std::optional<AwaitingHeadLimit::Slot> AwaitingHeadLimit::take()
{
    if (m_places->capacity == 0)
        return std::nullopt;
    std::function<void()> evict;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_places->lock);
        if (m_places->waiting.size() >= m_places->capacity) {
            // With capacity 2 and tickets 5 and 6 waiting, 5 goes and 7 comes in.
            auto oldest = m_places->waiting.begin();
            evict = std::move(oldest->second);
            m_places->waiting.erase(oldest);
        }
        ticket = m_places->nextTicket++;
        m_places->waiting.emplace(ticket, nullptr);
    }
    // Run after the lock has ended, since a handler that releases its slot takes the same
    // non-recursive mutex. It is empty if the holder had set none yet; onEvicted() then runs it
    // late.
    if (evict)
        evict();
    return Slot(m_places, ticket);
}

std::size_t AwaitingHeadLimit::waiting() const
{
    std::lock_guard lock(m_places->lock);
    return m_places->waiting.size();
}

} // namespace sorvanite
