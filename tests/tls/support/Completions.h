#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvanite::test {

// Collects the values that callbacks deliver from any thread, with the thread each ran on.
template<typename Value>
class Completions {
public:
    void add(Value value)
    {
        {
            std::lock_guard lock(m_mutex);
            m_values.push_back(std::move(value));
            m_threads.push_back(std::this_thread::get_id());
        }
        m_changed.notify_all();
    }

    auto callback()
    {
        return [this](Value value) { add(std::move(value)); };
    }

    // Waits until at least `count` values arrived or `timeout` passed; returns whether they did.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_values.size() >= count; });
    }

    std::vector<Value> values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_values.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Value> m_values;
    std::vector<std::thread::id> m_threads;
};

} // namespace sorvanite::test
