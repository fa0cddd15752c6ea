#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvanite::test {

// Collects the values that callbacks deliver from any thread, with the thread each ran on.
//
// The values, the mutex and the condition variable live in a state that every callback shares:
// a probe thread may still be inside notify_all() when the test, woken by it, has already left
// and destroyed this object, so the state lives until the last callback is gone.
template<typename Value>
class Completions {
public:
    void add(Value value) { m_state->add(std::move(value)); }

    auto callback()
    {
        return [state = m_state](Value value) { state->add(std::move(value)); };
    }

    // Waits until at least `count` values arrived or `timeout` passed; returns whether they did.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, timeout, [&] { return m_state->values.size() >= count; });
    }

    std::vector<Value> values() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->values;
    }

    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->threads;
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->values.size();
    }

private:
    struct State {
        void add(Value value)
        {
            std::lock_guard lock(mutex);
            values.push_back(std::move(value));
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        }

        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<Value> values;
        std::vector<std::thread::id> threads;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace sorvanite::test
