/*
 * Grows the table before an insert could fill more than half of it, then places the hash by linear
 * probing.
 */
#include "threat/KeyHashFilter.h"

#include <algorithm>

namespace sorvanite {

void KeyHashFilter::add(std::size_t hash)
{
    // With 16 slots, a ninth hash gives 18 > 16 and moves everything to 32.
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<std::size_t> previous(std::max<std::size_t>(m_slots.size() * 2, 16), kEmpty);
        previous.swap(m_slots);
        m_count = 0;
        for (std::size_t held : previous) {
            if (held != kEmpty)
                place(held);
        }
    }
    place(stored(hash));
}

void KeyHashFilter::place(std::size_t wanted)
{
    // Ends because add() leaves empty slots.
    for (std::size_t slot = wanted & mask();; slot = (slot + 1) & mask()) {
        if (m_slots[slot] == wanted)
            return;
        if (m_slots[slot] == kEmpty) {
            m_slots[slot] = wanted;
            ++m_count;
            return;
        }
    }
}

} // namespace sorvanite
