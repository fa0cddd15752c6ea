#pragma once

#include "base/Bytes.h"

#include <mutex>

namespace sorvanite {

// Collects the bytes of a server's first flight until the parser answers.
class DataAccumulatorBox final {
public:
    // Appends `chunk` and returns a copy of everything received so far.
    Bytes appendAndCopy(ByteView chunk)
    {
        std::lock_guard lock(m_lock);
        m_data.insert(m_data.end(), chunk.begin(), chunk.end());
        return m_data;
    }

private:
    std::mutex m_lock;
    Bytes m_data;
};

} // namespace sorvanite
