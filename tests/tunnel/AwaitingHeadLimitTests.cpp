#include "tunnel/AwaitingHeadLimit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvanite {
namespace {

// Arrivals beyond the capacity evict the waiting connection that arrived first; a released place
// is never evicted, and a handler set after the eviction runs at once.
TEST(AwaitingHeadLimit, ANewArrivalEvictsTheOneThatHasWaitedLongest)
{
    AwaitingHeadLimit limit(2);
    std::string evicted;
    std::vector<AwaitingHeadLimit::Slot> slots;
    auto arrive = [&](char name) {
        auto slot = limit.take();
        ASSERT_TRUE(slot.has_value());
        slot->onEvicted([&evicted, name] { evicted += name; });
        slots.push_back(std::move(*slot));
    };
    arrive('a');
    arrive('b');
    EXPECT_EQ(evicted, "");
    arrive('c');
    EXPECT_EQ(evicted, "a");
    EXPECT_EQ(limit.waiting(), 2u);

    // b's head arrived: its place is free, and c is now the oldest.
    slots[1].release();
    EXPECT_EQ(limit.waiting(), 1u);
    arrive('d');
    EXPECT_EQ(evicted, "a");
    arrive('e');
    EXPECT_EQ(evicted, "ac");
    EXPECT_EQ(limit.waiting(), 2u);

    // Releasing an evicted place changes nothing; a slot handed on keeps its age.
    slots[0].release();
    EXPECT_EQ(limit.waiting(), 2u);
    AwaitingHeadLimit::Slot handedOn = std::move(slots[3]);
    handedOn.onEvicted([&evicted] { evicted += 'D'; });
    arrive('f');
    EXPECT_EQ(evicted, "acD");

    // A place taken before its holder set a handler: the handler runs as soon as it is set.
    auto early = limit.take();
    ASSERT_TRUE(early.has_value());
    arrive('g');
    arrive('h');
    bool ranAtOnce = false;
    early->onEvicted([&ranAtOnce] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
    EXPECT_EQ(limit.waiting(), 2u);
}

TEST(AwaitingHeadLimit, NoPlacesAdmitsNone)
{
    AwaitingHeadLimit limit(0);
    EXPECT_FALSE(limit.take().has_value());
    EXPECT_EQ(limit.waiting(), 0u);
}

} // namespace
} // namespace sorvanite
