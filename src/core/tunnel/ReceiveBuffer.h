#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <span>

namespace sorvanite {

// Bytes received from a peer and not yet consumed. Consuming moves an offset; the unread rest is
// moved to the front only when the consumed part is at least as long as it, so reading a long
// stream frame by frame costs time in proportion to its length.
class ReceiveBuffer {
public:
    // The bytes not yet consumed.
    ByteView view() const { return ByteView(m_bytes).subspan(m_begin, m_end - m_begin); }
    std::size_t size() const { return m_end - m_begin; }
    bool empty() const { return m_end == m_begin; }

    void append(ByteView bytes);
    // Room for `count` more bytes after the unread ones; commit() then keeps the first `used`.
    std::span<std::uint8_t> prepare(std::size_t count);
    void commit(std::size_t used);
    // Drops the first `count` unread bytes (at most size()).
    void consume(std::size_t count);
    void clear();

private:
    void compactFor(std::size_t count);

    Bytes m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace sorvanite
