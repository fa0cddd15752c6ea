/*
 * Checks that a completion can be claimed once, whether by racing threads or in turn, and that the
 * winner gets the callable itself while later claims come back empty.
 */
#include "base/OnceCompletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sorvanite {
namespace {

TEST(OnceCompletion, RunsExactlyOnceUnderRacingCallers)
{
    constexpr int kCallers = 8;
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> runs{0};
        std::atomic<int> lastValue{-1};
        OnceCompletion<void(int)> completion([&](int value) {
            runs.fetch_add(1);
            lastValue.store(value);
        });
        // The latch holds the threads until all eight have arrived, so their claims fall as close
        // together as possible.
        std::latch start(kCallers);
        std::atomic<int> emptyClaims{0};
        std::vector<std::thread> callers;
        for (int caller = 0; caller < kCallers; ++caller)
            callers.emplace_back([&, caller] {
                start.arrive_and_wait();
                // Claiming and running are separate steps: a caller that loses gets an empty
                // callable and must test it before calling.
                if (auto done = completion.claim())
                    done(caller);
                else
                    emptyClaims.fetch_add(1);
            });
        for (auto& thread : callers)
            thread.join();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(emptyClaims.load(), kCallers - 1);
        // Callers are numbered 0 to 7, so the starting -1 would mean that no value was passed on.
        EXPECT_GE(lastValue.load(), 0);
        EXPECT_TRUE(completion.isClaimed());
        EXPECT_FALSE(completion.claim());
    }
}

TEST(OnceCompletion, HandsOverAMoveOnlyCompletionAndItsResult)
{
    // The unique_ptr makes the lambda move-only, so the completion has to be moved in and out, not
    // copied.
    auto owned = std::make_unique<std::string>("kept");
    OnceCompletion<std::string(std::string)> completion(
        [owned = std::move(owned)](std::string suffix) { return *owned + suffix; });
    EXPECT_FALSE(completion.isClaimed());
    auto done = completion.claim();
    ASSERT_TRUE(done);
    EXPECT_EQ(done("!"), "kept!");
    EXPECT_FALSE(completion.claim());
}

TEST(OnceCompletion, AnUnclaimedCompletionIsDroppedWithItsOwner)
{
    auto tracker = std::make_shared<int>(0);
    std::weak_ptr<int> watch = tracker;
    {
        // The capture takes over the sole owning pointer, so the weak one expires when the
        // unclaimed callable is destroyed.
        OnceCompletion<void()> completion([tracker = std::move(tracker)] {});
    }
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace sorvanite
