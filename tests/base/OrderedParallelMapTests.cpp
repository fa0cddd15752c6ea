/*
 * Checks that orderedParallelMap returns results by item position, spreads the work over threads
 * and hands a failing item's exception to its caller. Each test passes a span over the vector from
 * numbers() and a callback whose sleeps shape the timing. The vector must outlive the call, since
 * a span owns nothing.
 */
#include "base/OrderedParallelMap.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sorvanite {
namespace {

std::vector<int> numbers(int count)
{
    std::vector<int> items(std::size_t(count), 0);
    std::iota(items.begin(), items.end(), 0);
    return items;
}

TEST(OrderedParallelMap, GivesTheResultsInTheOrderOfTheItems)
{
    struct Case {
        int items;
        std::size_t workers;
    };
    // The pairs cover no items, more workers than items, a single worker, and a worker count of 0,
    // which must still give all 500 results.
    for (auto [count, workers] : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{500, 1}, Case{500, 4}, Case{500, 0}}) {
        auto items = numbers(count);
        std::vector<std::string> expected;
        for (int item : items)
            expected.push_back(std::to_string(item * item));
        // Later items finish sooner, so the order in which results are made is not theirs.
        auto results = orderedParallelMap(std::span<const int>(items), workers, [&](int item) {
            if (item < 16)
                std::this_thread::sleep_for(std::chrono::milliseconds(16 - item));
            return std::to_string(item * item);
        });
        EXPECT_EQ(results, expected) << count << " items on " << workers << " threads";
    }
}

TEST(OrderedParallelMap, RunsTheItemsOnSeveralThreads)
{
    auto items = numbers(64);
    std::mutex lock;
    std::set<std::thread::id> threads;
    orderedParallelMap(std::span<const int>(items), 4, [&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Callbacks run at the same time, so the set needs the lock. The sleep stays outside it,
        // or the threads would wait for each other.
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
        return 0;
    });
    EXPECT_GT(threads.size(), 1u);
    EXPECT_LE(threads.size(), 4u);
    EXPECT_GE(defaultWorkerCount(), 1u);
    EXPECT_LE(defaultWorkerCount(), 8u);
}

TEST(OrderedParallelMap, RethrowsTheFirstFailureAndStartsNoNewItemsAfterIt)
{
    auto items = numbers(10'000);
    std::atomic<int> started{0};
    auto run = [&] {
        orderedParallelMap(std::span<const int>(items), 4, [&](int item) {
            ++started;
            if (item == 100)
                throw std::runtime_error("item 100 failed");
            // The 9,899 items after 100 sleep about 990 ms in total, roughly 250 ms on each of
            // four threads, so the failure is noticed long before all have started.
            if (item > 100)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            return item;
        });
    };
    try {
        run();
        FAIL() << "the failure was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "item 100 failed");
    }
    EXPECT_LT(started.load(), 10'000);
}

} // namespace
} // namespace sorvanite
