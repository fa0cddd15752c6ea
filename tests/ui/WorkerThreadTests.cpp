#include "base/QueuedMainExecutor.h"
#include "presenters/WorkerThread.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace sorvanite {
namespace {

// Whatever a worker throws, bad_alloc among it, the operation ends with its error on the main
// thread instead of ending the process.
TEST(WorkerThread, AnExceptionBecomesTheOperationsError)
{
    struct Case {
        std::function<void()> raise;
        std::string description;
    };
    std::vector<Case> cases = {
        {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {[] { throw std::length_error("basic_string::_M_create"); }, "basic_string::_M_create"},
        {[] { throw 42; }, "an unknown error"},
    };
    auto executor = std::make_shared<QueuedMainExecutor>();
    for (const auto& c : cases) {
        std::optional<std::string> reported;
        bool finished = false;
        bool started = startWorkerThread(
            executor,
            [raise = c.raise, &finished]() -> MainExecutor::Task {
                raise();
                return [&finished] { finished = true; };
            },
            [&reported](std::string description) -> MainExecutor::Task {
                return [&reported, description] { reported = description; };
            });
        ASSERT_TRUE(started);
        ASSERT_TRUE(executor->drainUntil([&] { return reported.has_value(); }, std::chrono::minutes(1)));
        EXPECT_EQ(reported, c.description);
        EXPECT_FALSE(finished);
    }

    // Work that succeeds hands on its own task; the failure's is never made.
    bool finished = false;
    bool failed = false;
    ASSERT_TRUE(startWorkerThread(
        executor, [&finished]() -> MainExecutor::Task { return [&finished] { finished = true; }; },
        [&failed](std::string) -> MainExecutor::Task { return [&failed] { failed = true; }; }));
    ASSERT_TRUE(executor->drainUntil([&] { return finished; }, std::chrono::minutes(1)));
    EXPECT_FALSE(failed);
}

// Work without a failure task of its own: an escaping exception ends the work, not the process.
// The next worker's result still arrives.
TEST(WorkerThread, WithoutAFailureTaskAnExceptionEndsOnlyTheWork)
{
    auto executor = std::make_shared<QueuedMainExecutor>();
    ASSERT_TRUE(startWorkerThread(executor, []() -> MainExecutor::Task { throw std::bad_alloc(); }));
    bool finished = false;
    ASSERT_TRUE(startWorkerThread(executor, [&finished]() -> MainExecutor::Task { return [&finished] { finished = true; }; }));
    ASSERT_TRUE(executor->drainUntil([&] { return finished; }, std::chrono::minutes(1)));
}

} // namespace
} // namespace sorvanite
