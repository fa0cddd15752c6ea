/*
 * Checks how ForensicFindings::ofOneItem turns the outcome of one item's scan into an optional
 * list: the findings on success, an empty list after an ordinary exception, no value after
 * std::bad_alloc.
 */
#include "forensics/ForensicFindings.h"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace sorvanite {
namespace {

TEST(ForensicFindings, OneItemThatThrowsContributesNothingAndOneThatRunsOutOfMemoryCountsAsNotInspected)
{
    auto finding = [] { return ForensicFindings::make("Category", FindingSeverity::high, "Title", "target", "Details."); };
    auto kept = ForensicFindings::ofOneItem([&] { return FindingList{finding()}; });
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ((*kept)[0].title(), "Title");

    auto outOfMemory = ForensicFindings::ofOneItem([&]() -> FindingList {
        // A finding made before the throw is lost with the exception; no partial list comes back.
        FindingList partial{finding()};
        throw std::bad_alloc();
    });
    EXPECT_FALSE(outOfMemory) << "an item whose scan ran out of memory was not inspected, not found clean";
    auto failed = ForensicFindings::ofOneItem([]() -> FindingList { throw std::runtime_error("unreadable"); });
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->empty());
}

} // namespace
} // namespace sorvanite
