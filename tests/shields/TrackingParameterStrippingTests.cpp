/*
 * Checks the removal of tracking parameters from web addresses: the set of known names, the
 * addresses that change together with the number of items removed, and the addresses that must
 * come back equal with a count of zero.
 */
#include "shields/TrackerBlocker.h"
#include "support/TestUrl.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

TEST(TrackingParameterStripping, TheSetHas46LowerCaseNames)
{
    const auto& names = TrackerBlocker::trackingQueryParameters();
    EXPECT_EQ(names.size(), 46u);
    for (auto name : {"utm_source", "fbclid", "gclid", "msclkid", "__s", "hsa_kw", "oly_anon_id", "igsh"})
        EXPECT_TRUE(names.contains(name)) << name;
    // These names must stay out of the set; the next test relies on it when it keeps ref=3.
    for (auto name : {"ref", "si", "spm", "ref_src"})
        EXPECT_FALSE(names.contains(name)) << name;
}

TEST(TrackingParameterStripping, RemovesTrackingItems)
{
    struct Case {
        std::string input;
        std::string expected;
        int count;
    };
    // Names are compared without regard to case, and each repeated item counts. A utm_ prefix is
    // enough, but only at the start of the name, so myutm_source stays. When no item is left, the
    // question mark goes too; what remains keeps its spelling, such as %20.
    const std::vector<Case> cases{
        {"https://shop.example/item?utm_source=news&utm_medium=mail", "https://shop.example/item", 2},
        {"https://shop.example/item?id=7&FBCLID=abc&Utm_Source=x&color=red#reviews",
         "https://shop.example/item?id=7&color=red#reviews", 2},
        {"http://a.example/?gclid=1&gclid=2&q=x", "http://a.example/?q=x", 2},
        {"HTTPS://a.example/?utm_anything=1&keep=%20", "HTTPS://a.example/?keep=%20", 1},
        {"https://a.example/?myutm_source=1&x_utm_=2&ref=3", "https://a.example/?myutm_source=1&x_utm_=2&ref=3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = TrackerBlocker::stripTrackingParameters(test::parsedUrl(c.input));
        EXPECT_EQ(result.url.absoluteString(), c.expected);
        EXPECT_EQ(result.strippedCount, c.count);
    }
}

TEST(TrackingParameterStripping, LeavesOtherSchemesAndCleanAddressesAlone)
{
    // A lone question mark is kept, a fragment is not searched, and an address without a scheme is
    // left alone.
    for (auto text : {"about:blank?utm_source=x", "data:text/plain,hi?fbclid=1", "ftp://files.example/?gclid=1",
                      "hxsearch://search?q=x&utm_source=y", "sorvanite-action://go-home?fbclid=1",
                      "https://a.example/path", "https://a.example/path?", "https://a.example/?q=1#utm_source=x",
                      "//a.example/?fbclid=1"}) {
        SCOPED_TRACE(text);
        auto given = test::parsedUrl(text);
        auto result = TrackerBlocker::stripTrackingParameters(given);
        EXPECT_EQ(result.url, given);
        EXPECT_EQ(result.strippedCount, 0);
    }
}

} // namespace
} // namespace sorvanite
