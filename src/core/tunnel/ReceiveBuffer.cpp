/*
 * Keeps unread bytes between two offsets into one growing array. Writers call prepare(), fill the
 * span and then commit() what arrived, while readers take view() and consume().
 */
#include "tunnel/ReceiveBuffer.h"

#include <algorithm>
#include <cstring>

namespace sorvanite {

void ReceiveBuffer::compactFor(std::size_t count)
{
    std::size_t live = size();
    // With 10000 bytes stored, begin 6000 and end 8000, the 2000 unread bytes move to the front. A
    // smaller consumed part moves too when the tail lacks room for `count`.
    if (m_begin > 0 && (m_begin >= live || m_bytes.size() - m_end < count)) {
        if (live > 0)
            std::memmove(m_bytes.data(), m_bytes.data() + m_begin, live);
        m_begin = 0;
        m_end = live;
    }
    if (m_bytes.size() - m_end < count)
        m_bytes.resize(std::max(m_end + count, m_bytes.size() * 2));
}

std::span<std::uint8_t> ReceiveBuffer::prepare(std::size_t count)
{
    compactFor(count);
    // Taken after compactFor(), whose move or resize invalidates earlier spans and views.
    return std::span<std::uint8_t>(m_bytes).subspan(m_end, count);
}

void ReceiveBuffer::commit(std::size_t used)
{
    m_end = std::min(m_end + used, m_bytes.size());
}

void ReceiveBuffer::append(ByteView bytes)
{
    if (bytes.empty())
        return;
    auto room = prepare(bytes.size());
    std::ranges::copy(bytes, room.begin());
    commit(bytes.size());
}

void ReceiveBuffer::consume(std::size_t count)
{
    m_begin += std::min(count, size());
    if (m_begin == m_end)
        m_begin = m_end = 0;
}

void ReceiveBuffer::clear()
{
    m_begin = m_end = 0;
}

} // namespace sorvanite
