#pragma once

#include <mutex>

namespace sorvanite {

// A single-shot guard: claim() succeeds for the first caller only. Nothing else is
// done under its lock.
class OnceBox final {
public:
    bool claim()
    {
        std::lock_guard lock(m_lock);
        if (m_claimed)
            return false;
        m_claimed = true;
        return true;
    }

    bool isClaimed() const
    {
        std::lock_guard lock(m_lock);
        return m_claimed;
    }

private:
    mutable std::mutex m_lock;
    bool m_claimed = false;
};

} // namespace sorvanite
