/*
 * Keeps posted tasks in a mutex-guarded queue and runs them, oldest first, on whichever thread
 * calls drain().
 */
#include "base/QueuedMainExecutor.h"

namespace sorvanite {

void QueuedMainExecutor::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_posted.notify_all();
}

std::size_t QueuedMainExecutor::drain()
{
    std::size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            m_drainingThread = std::this_thread::get_id();
            if (m_tasks.empty())
                return ran;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // The task runs with the mutex released, so it can call post() without deadlocking; the
        // loop then runs that new task too before returning.
        task();
        ++ran;
    }
}

std::size_t QueuedMainExecutor::waitAndDrain(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(m_mutex);
        // The predicate ends the wait at once if a task is already queued, and ignores spurious
        // wake-ups.
        m_posted.wait_for(lock, timeout, [this] { return !m_tasks.empty(); });
    }
    return drain();
}

std::size_t QueuedMainExecutor::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

std::thread::id QueuedMainExecutor::drainingThread() const
{
    std::lock_guard lock(m_mutex);
    return m_drainingThread;
}

} // namespace sorvanite
