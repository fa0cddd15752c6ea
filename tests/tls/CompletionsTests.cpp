#include "tls/support/Completions.h"

#include <functional>
#include <gtest/gtest.h>

namespace sorvanite {
namespace {

// A probe thread may still be delivering (or notifying) when the test that waited for it has
// already destroyed its collector.
TEST(Completions, ACallbackMayOutliveTheCollector)
{
    std::function<void(int)> late;
    {
        test::Completions<int> completions;
        late = completions.callback();
        late(1);
        ASSERT_TRUE(completions.waitFor(1));
        EXPECT_EQ(completions.values(), std::vector<int>{1});
    }
    late(2);
}

} // namespace
} // namespace sorvanite
