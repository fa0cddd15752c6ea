#pragma once

#include <mutex>
#include <optional>

namespace sorvanite {

// Hands one value from a connection's strand to the probe that waits for it.
template<typename Value>
class ResultBox final {
public:
    void store(Value value)
    {
        std::lock_guard lock(m_lock);
        m_value = std::move(value);
    }

    std::optional<Value> value() const
    {
        std::lock_guard lock(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    std::optional<Value> m_value;
};

} // namespace sorvanite
