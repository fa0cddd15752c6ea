/*
 * Tests QueuedMainExecutor, a queue to which threads post tasks and whose tasks run on the thread
 * that drains it. The tests cover posting order, tasks that post more tasks, waiting with a
 * timeout and the record of the draining thread. Tasks write to plain variables without locks,
 * which is sound only because they run inside a drain call on one thread.
 */
#include "base/QueuedMainExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;

// Long enough never to matter when the code is right; only a broken executor waits it out.
constexpr auto generousTimeout = 60s;

TEST(QueuedMainExecutor, TasksRunOnlyWhenDrained)
{
    QueuedMainExecutor executor;
    // Posting through the base interface checks that callers who know only MainExecutor reach the
    // same queue.
    MainExecutor& main = executor;
    int runs = 0;
    main.post([&] { ++runs; });
    main.post([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(executor.pendingCount(), 2u);

    EXPECT_EQ(executor.drain(), 2u);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(executor.pendingCount(), 0u);
    EXPECT_EQ(executor.drain(), 0u);
    EXPECT_EQ(runs, 2);
}

TEST(QueuedMainExecutor, RunsTasksInTheOrderTheyWerePosted)
{
    QueuedMainExecutor executor;
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        executor.post([&order, i] { order.push_back(i); });
    EXPECT_EQ(executor.drain(), 100u);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(QueuedMainExecutor, TasksPostedByTasksRunInTheSameDrainAfterThoseAlreadyQueued)
{
    QueuedMainExecutor executor;
    std::vector<std::string> order;
    // After "a" runs, the queue holds b and c; c then adds d behind them, so one drain runs all
    // four.
    executor.post([&] {
        order.push_back("a");
        executor.post([&] {
            order.push_back("c");
            executor.post([&] { order.push_back("d"); });
        });
        EXPECT_EQ(order.size(), 1u) << "a posted task ran inside post()";
    });
    executor.post([&] { order.push_back("b"); });
    EXPECT_EQ(executor.drain(), 4u);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(QueuedMainExecutor, AcceptsMoveOnlyTasks)
{
    QueuedMainExecutor executor;
    auto value = std::make_unique<int>(42);
    int seen = 0;
    // A lambda that owns a unique_ptr can't be copied, so the queue has to store and run tasks by
    // moving them.
    executor.post([value = std::move(value), &seen] { seen = *value; });
    executor.drain();
    EXPECT_EQ(seen, 42);
}

TEST(QueuedMainExecutor, EveryTaskPostedFromManyThreadsRunsExactlyOnceInItsThreadsOrder)
{
    constexpr int threadCount = 8;
    constexpr int tasksPerThread = 1000;
    QueuedMainExecutor executor;
    // Task i of thread t has slot t * 1000 + i, so task 5 of thread 2 counts in slot 2005.
    std::vector<int> runs(threadCount * tasksPerThread, 0);
    // Starts at -1 so that a thread's first task, index 0, passes the check for the previous index
    // plus one.
    std::vector<int> lastIndex(threadCount, -1);
    bool outOfOrder = false;

    std::atomic<int> finishedThreads = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < tasksPerThread; ++i) {
                // Only the draining thread touches the vectors.
                executor.post([&, t, i] {
                    ++runs[t * tasksPerThread + i];
                    outOfOrder |= i != lastIndex[t] + 1;
                    lastIndex[t] = i;
                });
            }
            ++finishedThreads;
        });
    }
    std::size_t ran = 0;
    // Draining while the threads still post makes the two overlap, which is what the test is
    // after.
    while (finishedThreads < threadCount)
        ran += executor.drain();
    for (auto& thread : threads)
        thread.join();
    // Picks up tasks posted after the loop's last drain but before it saw the final count.
    ran += executor.drain();

    EXPECT_EQ(ran, static_cast<std::size_t>(threadCount * tasksPerThread));
    for (std::size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i], 1) << "task " << i;
    EXPECT_FALSE(outOfOrder);
}

TEST(QueuedMainExecutor, WaitAndDrainReturnsOnceAnotherThreadPosts)
{
    QueuedMainExecutor executor;
    bool ran = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms); // lets the main thread start waiting first
        executor.post([&] { ran = true; });
    });
    // Gives 1 whichever comes first: a task posted before the wait begins is simply found in the
    // queue.
    EXPECT_EQ(executor.waitAndDrain(generousTimeout), 1u);
    EXPECT_TRUE(ran);
    poster.join();
}

TEST(QueuedMainExecutor, WaitAndDrainWithNothingPostedRunsNothing)
{
    QueuedMainExecutor executor;
    EXPECT_EQ(executor.waitAndDrain(1ms), 0u);
    executor.post([] {});
    // A timeout of zero still runs what is already queued.
    EXPECT_EQ(executor.waitAndDrain(0ms), 1u);
}

TEST(QueuedMainExecutor, DrainUntilStopsWhenThePredicateHolds)
{
    QueuedMainExecutor executor;
    int completions = 0;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(1ms);
            executor.post([&] { ++completions; });
        }
    });
    // The count needs no atomic: the worker only posts, while the increments and the predicate run
    // here.
    EXPECT_TRUE(executor.drainUntil([&] { return completions == 5; }, generousTimeout));
    EXPECT_EQ(completions, 5);
    worker.join();
}

TEST(QueuedMainExecutor, DrainUntilChecksThePredicateFirstAndGivesUpAtTheTimeout)
{
    QueuedMainExecutor executor;
    int runs = 0;
    executor.post([&] { ++runs; });
    EXPECT_TRUE(executor.drainUntil([] { return true; }, generousTimeout));
    EXPECT_EQ(runs, 0) << "nothing is drained once the predicate holds";

    // The task left over from the call above runs now, and the call still ends with false at the
    // timeout.
    EXPECT_FALSE(executor.drainUntil([] { return false; }, 5ms));
    EXPECT_EQ(runs, 1);
}

TEST(QueuedMainExecutor, RemembersTheThreadThatDrained)
{
    QueuedMainExecutor executor;
    // A default id stands for no thread, so nothing has drained yet.
    EXPECT_EQ(executor.drainingThread(), std::thread::id());
    std::thread::id ranOn;
    executor.post([&] { ranOn = std::this_thread::get_id(); });
    std::thread drainer([&] { executor.drain(); });
    // Must be read before join(), after which the thread object reports the default id.
    auto drainerId = drainer.get_id();
    drainer.join();
    EXPECT_EQ(ranOn, drainerId);
    EXPECT_EQ(executor.drainingThread(), drainerId);
    // Even a drain that finds no tasks records its thread.
    executor.drain();
    EXPECT_EQ(executor.drainingThread(), std::this_thread::get_id());
}

} // namespace
} // namespace sorvanite
