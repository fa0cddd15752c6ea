/*
 * Checks that posted tasks wait for the GLib loop and run in order, and that a context's end frees
 * a task still pending.
 */
#include "engine/GLibMainExecutor.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace sorvanite;

TEST(GLibMainExecutorTest, RunsPostedTasksInTheLoopInOrderAndNeverInsidePost)
{
    GLibMainExecutor executor;
    std::vector<int> ran;
    executor.post([&] { ran.push_back(1); });
    executor.post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    std::thread other([&] { executor.post([&] { ran.push_back(3); }); });
    // Joined before the loop turns, so the third post surely follows the other two.
    other.join();
    while (ran.size() < 3)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(GLibMainExecutorTest, ATaskNeverRunFreesWhatItHolds)
{
    auto held = std::make_shared<int>(7);
    {
        GMainContext* context = g_main_context_new();
        {
            GLibMainExecutor executor(context);
            executor.post([held] {});
        }
        // Two owners, `held` and the pending task's copy: the executor's end does not drop the
        // task.
        EXPECT_EQ(held.use_count(), 2);
        g_main_context_unref(context); // destroys the pending source and with it the task
    }
    EXPECT_EQ(held.use_count(), 1);
}
