#pragma once

#include <cstddef>
#include <vector>

namespace sorvanite {

// The hashes of a set of keys in one flat, open-addressed table kept at most half full. A hash
// that is not in it belongs to no key of the set, which one memory access tells, where a
// node-based map follows two or three pointers to say the same; a hash that is in it says only
// that the key may be there. Keys are only ever added. Copies are independent; a filter that is
// no longer changed may be read from any number of threads.
class KeyHashFilter {
public:
    void add(std::size_t hash);
    bool mayContain(std::size_t hash) const
    {
        if (m_slots.empty())
            return false;
        std::size_t wanted = stored(hash);
        for (std::size_t slot = wanted & mask();; slot = (slot + 1) & mask()) {
            if (m_slots[slot] == wanted)
                return true;
            if (m_slots[slot] == kEmpty)
                return false;
        }
    }

private:
    static constexpr std::size_t kEmpty = 0;
    // The hash 0 marks an empty slot, so it is kept as 1.
    static std::size_t stored(std::size_t hash) { return hash == kEmpty ? 1 : hash; }
    std::size_t mask() const { return m_slots.size() - 1; }
    void place(std::size_t wanted);

    std::vector<std::size_t> m_slots; // a power of two in size, or empty
    std::size_t m_count = 0;
};

} // namespace sorvanite
