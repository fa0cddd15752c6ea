#pragma once

#include "base/MainExecutor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace sorvanite {

// A MainExecutor without any event loop: tasks wait in a queue until the owning thread drains it.
class QueuedMainExecutor final : public MainExecutor {
public:
    void post(Task task) override;

    // Runs queued tasks (including those they post) until the queue is empty; returns how many ran.
    std::size_t drain();

    // Waits up to `timeout` for at least one task, then drains. Returns how many ran.
    std::size_t waitAndDrain(std::chrono::milliseconds timeout);

    // Drains repeatedly until `done()` holds or `timeout` passes; returns done().
    template<typename Predicate>
    bool drainUntil(Predicate done, std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return done();
            waitAndDrain(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                  std::chrono::milliseconds(50)));
        }
        return true;
    }

    std::size_t pendingCount() const;

    // The thread that last ran drain(); tests use it to check where completions ran.
    std::thread::id drainingThread() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Task> m_tasks;
    std::thread::id m_drainingThread;
};

} // namespace sorvanite
