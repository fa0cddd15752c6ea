#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

TEST(BrowserViewModelRandomFailureTest, ATabThatCannotGetAnIdIsNotOpenedAndAToastSaysSo)
{
    // The toast's clearing never runs: the check below reads the toast as it was set.
    ManualScheduler scheduler;
    auto engine = makeTestEngine(scheduler.scheduler());
    auto first = engine->activeTab();
    ASSERT_TRUE(first);
    {
        Uuid::SimulatedRandomFailure failure;
        EXPECT_FALSE(engine->openNewTab(std::nullopt, true));
    }
    ASSERT_EQ(engine->tabs->size(), 1u);
    EXPECT_EQ(engine->activeTab(), first);
    EXPECT_EQ(engine->activeTabID.get(), first->id);
    EXPECT_EQ(engine->toastMessage.get(), std::optional<std::string>("Tab not opened (The system random generator failed)"));

    // With the generator back, a new tab opens as before.
    auto second = engine->openNewTab(std::nullopt, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(engine->tabs->size(), 2u);
    EXPECT_EQ(engine->activeTabID.get(), second->id);
}
