/*
 * Checks which address a request is rewritten to, using tables of cases. Each case gives an
 * address, whether it is the main-frame document, and the expected result, where an empty optional
 * means that the request stays as it is. A shared helper runs a table against a rules object built
 * from two switches, the first for the upgrade to https and the second for stripping tracking
 * parameters.
 */
#include "shields/PageRequestRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sorvanite {
namespace {

struct Case {
    std::string address;
    bool mainFrame;
    std::optional<std::string> expected;
};

void expectRewrites(const PageRequestRules& rules, const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        // All cases share one expectation, so the trace is what tells a failing row from its
        // neighbours.
        SCOPED_TRACE(c.address + (c.mainFrame ? " (main frame)" : " (other)"));
        EXPECT_EQ(rules.rewritten(c.address, c.mainFrame), c.expected);
    }
}

TEST(PageRequestRules, BothRulesUpgradeEveryRequestOnAnyPortAndStripOnlyTheMainFrameDocument)
{
    expectRewrites(PageRequestRules{true, true}, {
        {"http://news.example/a?utm_source=mail&id=7", true, "https://news.example/a?id=7"},
        {"http://news.example/a?utm_source=mail&id=7", false, "https://news.example/a?utm_source=mail&id=7"},
        {"http://news.example:8080/img.png", false, "https://news.example:8080/img.png"},
        {"HTTP://news.example:81/", true, "https://news.example:81/"},
        {"http://127.0.0.2:9/far?gclid=1", true, "https://127.0.0.2:9/far"},
        {"https://news.example/a?fbclid=1#top", true, "https://news.example/a#top"},
        {"https://news.example/a?fbclid=1", false, std::nullopt},
        {"https://news.example/a?id=1", true, std::nullopt},
    });
}

TEST(PageRequestRules, LoopbackNamesAndOtherSchemesAreNeverUpgraded)
{
    expectRewrites(PageRequestRules{true, true}, {
        {"http://127.0.0.1:8080/x", false, std::nullopt},
        {"http://localhost:8080/x", true, std::nullopt},
        {"http://LOCALHOST/x", true, std::nullopt},
        {"http://[::1]:8080/x", false, std::nullopt},
        {"http://127.0.0.1:8080/x?utm_source=a", true, "http://127.0.0.1:8080/x"},
        {"ws://news.example/socket", false, std::nullopt},
        {"data:text/plain,utm_source=1", true, std::nullopt},
        {"blob:https://news.example/1", false, std::nullopt},
        {"not an address", true, std::nullopt},
        {"", true, std::nullopt},
    });
}

TEST(PageRequestRules, EachRuleAloneDoesOnlyItsOwnPart)
{
    expectRewrites(PageRequestRules{false, true}, {
        {"http://news.example/a?utm_source=mail&id=7", true, "http://news.example/a?id=7"},
        {"http://news.example/a?utm_source=mail", false, std::nullopt},
    });
    expectRewrites(PageRequestRules{true, false}, {
        {"http://news.example/a?utm_source=mail", true, "https://news.example/a?utm_source=mail"},
    });
    expectRewrites(PageRequestRules{false, false}, {
        {"http://news.example/a?utm_source=mail", true, std::nullopt},
    });
}

} // namespace
} // namespace sorvanite
