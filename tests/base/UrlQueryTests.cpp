#include "base/UrlQuery.h"

#include "support/TestUrl.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

TEST(UrlQuery, SplitsItemsAndDecodesNamesAndValues)
{
    auto address = test::parsedUrl("https://h.example/p?a=1&B%5Fc=x%20y+z&&flag&e=#frag");
    auto items = UrlQuery::items(address);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "a=1");
    EXPECT_EQ(items[1].name, "B_c");
    EXPECT_EQ(items[1].value, "x y+z");
    EXPECT_EQ(items[2].name, "");
    EXPECT_EQ(items[2].value, std::nullopt);
    EXPECT_EQ(items[3].name, "flag");
    EXPECT_EQ(items[3].value, std::nullopt);
    EXPECT_EQ(items[4].value, "");

    EXPECT_TRUE(UrlQuery::items(test::parsedUrl("https://h.example/p")).empty());
    EXPECT_TRUE(UrlQuery::items(test::parsedUrl("https://h.example/p?")).empty());
    EXPECT_TRUE(UrlQuery::items(test::parsedUrl("https://h.example/p#a=1")).empty());
}

TEST(UrlQuery, FirstValueComparesNamesExactly)
{
    auto address = test::parsedUrl("https://h.example/l/?UDDG=no&uddg=https%3A%2F%2Fa.example%2F&uddg=second");
    EXPECT_EQ(UrlQuery::firstValue(address, "uddg"), "https://a.example/");
    EXPECT_EQ(UrlQuery::firstValue(address, "missing"), std::nullopt);
    EXPECT_EQ(UrlQuery::firstValue(test::parsedUrl("https://h.example/?uddg"), "uddg"), std::nullopt);
}

TEST(UrlQuery, RemovingItemsKeepsTheRestInOrderAndTouchesNothingElse)
{
    auto isTracker = [](std::string_view name) { return name == "t" || name == "gclid"; };
    struct Case {
        std::string input;
        std::string expected;
        int removed;
    };
    const std::vector<Case> cases{
        {"https://h.example/p?a=1&t=2&b=%20x#f", "https://h.example/p?a=1&b=%20x#f", 1},
        {"https://h.example/p?t=1&GCLID=2&T=3#f", "https://h.example/p#f", 3},
        {"https://h.example/p?t=1", "https://h.example/p", 1},
        {"https://h.example/p?a=1&b=2", "https://h.example/p?a=1&b=2", 0},
        {"https://h.example/p", "https://h.example/p", 0},
        {"https://user@h.example:8443/p?x&t#t=1", "https://user@h.example:8443/p?x#t=1", 1},
        {"https://h.example/p?%74=1&keep", "https://h.example/p?keep", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto removal = UrlQuery::removingItems(test::parsedUrl(c.input), isTracker);
        EXPECT_EQ(removal.url.absoluteString(), c.expected);
        EXPECT_EQ(removal.removedCount, c.removed);
    }
}

} // namespace
} // namespace sorvanite
