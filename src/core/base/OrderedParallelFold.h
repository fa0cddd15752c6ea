#pragma once

#include "base/OrderedParallelMap.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace sorvanite {

// `work` applied to every item on up to `workers` threads, each result handed to `fold(index,
// result)` in the order of the items as soon as it and every result before it are made, so that
// `fold` sees exactly what a plain loop would give it. Unlike orderedParallelMap, the results are
// not all held at once: no item is started more than twice `workers` items ahead of the last one
// folded, so at most that many results wait at any time, whatever the number of items. `work` must
// be safe to call from several threads at once; `fold` is called from one thread at a time, not
// always the same. The first exception thrown by either stops the remaining items from being
// started and is rethrown here once every thread has finished.
template<typename Item, typename Work, typename Fold>
void orderedParallelFold(std::span<const Item> items, std::size_t workers, Work&& work, Fold&& fold)
{
    using Result = std::invoke_result_t<Work&, const Item&>;
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(items.size(), 1));
    if (workers == 1) {
        for (std::size_t i = 0; i < items.size(); ++i)
            std::invoke(fold, i, std::invoke(work, items[i]));
        return;
    }

    const std::size_t ahead = 2 * workers;
    std::mutex lock;
    std::condition_variable advanced;
    std::vector<std::optional<Result>> waiting(ahead);
    std::size_t next = 0;
    std::size_t folded = 0;
    bool folding = false;
    std::exception_ptr firstFailure;
    auto fail = [&](std::exception_ptr failure) {
        if (!firstFailure)
            firstFailure = std::move(failure);
        advanced.notify_all();
    };
    // Folds the results that are next in turn; called with `lock` held by the one thread that
    // holds the turn to fold.
    auto foldInTurn = [&](std::unique_lock<std::mutex>& guard) {
        while (!firstFailure && folded < items.size() && waiting[folded % ahead]) {
            std::size_t index = folded;
            Result result = std::move(*waiting[index % ahead]);
            waiting[index % ahead].reset();
            guard.unlock();
            try {
                std::invoke(fold, index, std::move(result));
            } catch (...) {
                guard.lock();
                fail(std::current_exception());
                return;
            }
            guard.lock();
            ++folded;
            advanced.notify_all();
        }
    };
    auto drain = [&] {
        std::unique_lock guard(lock);
        for (;;) {
            advanced.wait(guard, [&] { return firstFailure || next >= items.size() || next < folded + ahead; });
            if (firstFailure || next >= items.size())
                return;
            std::size_t index = next++;
            guard.unlock();
            std::optional<Result> made;
            try {
                made.emplace(std::invoke(work, items[index]));
            } catch (...) {
                guard.lock();
                fail(std::current_exception());
                return;
            }
            guard.lock();
            // The result before this one `ahead` places was folded before this item started: its
            // place is free.
            waiting[index % ahead] = std::move(made);
            if (!folding) {
                folding = true;
                foldInTurn(guard);
                folding = false;
            }
        }
    };
    drainOnWorkers(workers, drain);
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

} // namespace sorvanite
