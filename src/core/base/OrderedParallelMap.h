#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace sorvanite {

// How many threads work through independent items: one per processor, at most eight (beyond that
// the disk, not the processor, sets the pace of a scan).
inline std::size_t defaultWorkerCount()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// Runs `drain` on the calling thread and on up to `workers - 1` more, and returns once every one
// of them has returned. Where no more threads are to be had, those already running do the work.
template<typename Drain>
void drainOnWorkers(std::size_t workers, Drain& drain)
{
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) {
        try {
            threads.emplace_back([&drain] { drain(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    drain();
}

// `work` applied to every item on up to `workers` threads; the results come back in the order of
// the items, whatever order they were made in, so a caller sees exactly what a plain loop would
// give. `work` must be safe to call from several threads at once. The first exception thrown by
// `work` stops the remaining items from being started and is rethrown here once every thread has
// finished.
template<typename Item, typename Work>
auto orderedParallelMap(std::span<const Item> items, std::size_t workers, Work&& work)
    -> std::vector<std::invoke_result_t<Work&, const Item&>>
{
    using Result = std::invoke_result_t<Work&, const Item&>;
    std::vector<Result> results(items.size());
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(items.size(), 1));
    if (workers == 1) {
        for (std::size_t i = 0; i < items.size(); ++i)
            results[i] = std::invoke(work, items[i]);
        return results;
    }

    // Items are taken a run at a time, so that the threads seldom meet at the counter or write
    // results that share a cache line; the runs stay short enough for the threads to finish
    // together when items differ in cost.
    const std::size_t run = std::clamp<std::size_t>(items.size() / (workers * 64), 1, 64);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstFailure;
    std::mutex failureLock;
    auto drain = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            std::size_t first = next.fetch_add(run, std::memory_order_relaxed);
            if (first >= items.size())
                return;
            std::size_t end = std::min(first + run, items.size());
            for (std::size_t i = first; i < end && !failed.load(std::memory_order_relaxed); ++i) {
                try {
                    results[i] = std::invoke(work, items[i]);
                } catch (...) {
                    std::lock_guard lock(failureLock);
                    if (!firstFailure)
                        firstFailure = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
        }
    };
    drainOnWorkers(workers, drain);
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    return results;
}

} // namespace sorvanite
