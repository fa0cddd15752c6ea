/*
 * Holds admitted and refused fingerprints in two sets under one lock; a deque beside the refused
 * set gives the order in which those are forgotten.
 */
#include "tunnel/HandshakeReplayGuard.h"

namespace sorvanite {

HandshakeReplayGuard::HandshakeReplayGuard(std::size_t capacity, std::size_t refusedCapacity)
    : m_capacity(capacity)
    , m_refusedCapacity(refusedCapacity)
{
}

bool HandshakeReplayGuard::admit(const HandshakeFingerprint& packet)
{
    std::lock_guard lock(m_lock);
    if (m_accepted.size() >= m_capacity || m_refused.contains(packet))
        return false;
    // Check and insert share one lock, so of two threads admitting the same packet only one gets
    // true.
    return m_accepted.insert(packet).second;
}

void HandshakeReplayGuard::refuse(const HandshakeFingerprint& packet)
{
    std::lock_guard lock(m_lock);
    if (m_refusedCapacity == 0 || m_accepted.contains(packet) || !m_refused.insert(packet).second)
        return;
    // Reached only for a newly inserted packet, so set and deque hold the same ones.
    m_refusedOrder.push_back(packet);
    if (m_refusedOrder.size() > m_refusedCapacity) {
        m_refused.erase(m_refusedOrder.front());
        m_refusedOrder.pop_front();
    }
}

bool HandshakeReplayGuard::known(const HandshakeFingerprint& packet) const
{
    std::lock_guard lock(m_lock);
    return m_accepted.contains(packet) || m_refused.contains(packet);
}

std::size_t HandshakeReplayGuard::size() const
{
    std::lock_guard lock(m_lock);
    return m_accepted.size();
}

} // namespace sorvanite
