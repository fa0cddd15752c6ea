#include "base/DescriptorLimit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace sorvanite {
namespace {

// Puts the soft limit back as the test found it.
class SavedDescriptorLimit {
public:
    SavedDescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~SavedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    const rlimit& saved() const { return m_saved; }

private:
    rlimit m_saved{};
};

TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardOne)
{
    SavedDescriptorLimit saved;
    const rlim_t hard = saved.saved().rlim_max;
    ASSERT_NE(hard, RLIM_INFINITY);
    // From a low soft limit, and from one already at the hard limit (which stays).
    for (rlim_t soft : {std::min<rlim_t>(hard, 64), hard}) {
        SCOPED_TRACE(soft);
        rlimit lowered{soft, hard};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        auto raised = DescriptorLimit::raiseSoftToHard();
        ASSERT_TRUE(raised.has_value()) << raised.error().message();
        EXPECT_EQ(*raised, hard);
        rlimit now{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
        EXPECT_EQ(now.rlim_cur, hard);
        EXPECT_EQ(now.rlim_max, hard);
    }
}

} // namespace
} // namespace sorvanite
