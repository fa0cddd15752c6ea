/*
 * Checks how typed text and a chosen provider become a plan for the tab: show the start page, run
 * the in-app search or load an address. Plans are compared as values and nothing is loaded. The
 * service hosts are loopback addresses with different ports, so an expected address shows which
 * service was picked.
 */
#include "engine/policy/HxSearchPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvanite {
namespace {

using Provider = AnonymousSearchProvider;

SearchServiceHosts loopbackHosts()
{
    SearchServiceHosts hosts;
    hosts.wikipedia = "127.0.0.1:8441";
    hosts.braveSearch = "127.0.0.1:8442";
    hosts.duckDuckGo = "127.0.0.1:8443";
    return hosts;
}

// The address must parse, because the result is dereferenced unchecked.
HxSearchPlan load(std::string_view address)
{
    return {HxSearchPlan::Load{*Url::parse(address)}};
}

HxSearchPlan inApp(std::string query)
{
    return {HxSearchPlan::RunInAppSearch{std::move(query)}};
}

TEST(HxSearchPlan, TheQueryDecidesWhatTheTabDoes)
{
    struct Case {
        const char* query;
        Provider provider;
        HxSearchPlan expected;
    };
    // Blank text comes first, then a "!" prefix, which overrides the provider, then text that
    // reads as an address. What remains goes to the provider: "two words" runs in the app for
    // hxAnon and is sent to the search host, with %20 for the space, for brave.
    const std::vector<Case> cases{
        {"", Provider::brave, {HxSearchPlan::ShowStartPage{}}},
        {" \n ", Provider::hxAnon, {HxSearchPlan::ShowStartPage{}}},
        {"!hx post quantum", Provider::brave, inApp("post quantum")},
        {"!w Jupiter", Provider::hxAnon, load("https://127.0.0.1:8441/w/index.php?search=Jupiter")},
        {"!brave kyber", Provider::hxAnon, load("https://127.0.0.1:8442/search?q=kyber")},
        {"http://127.0.0.1:8080/page", Provider::brave, load("http://127.0.0.1:8080/page")},
        {"  example.org/docs ", Provider::brave, load("https://example.org/docs")},
        {"two words", Provider::hxAnon, inApp("two words")},
        {"two words", Provider::brave, load("https://127.0.0.1:8442/search?q=two%20words")},
        {"ml-kem", Provider::duckduckgo, load("https://127.0.0.1:8443/?q=ml-kem&kae=d&kp=-2&k1=-1")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.query);
        EXPECT_EQ(HxSearchPlan::forQuery(testCase.query, testCase.provider, "", loopbackHosts()), testCase.expected);
    }
}

TEST(HxSearchPlan, TheEngineValueNamesTheProviderOrKeepsTheCurrentOne)
{
    EXPECT_EQ(HxSearchPlan::providerFor("brave", Provider::hxAnon), Provider::brave);
    EXPECT_EQ(HxSearchPlan::providerFor("searxng", Provider::hxAnon), Provider::searxng);
    EXPECT_EQ(HxSearchPlan::providerFor("", Provider::qwant), Provider::qwant);
    // Names are matched with their exact letter case, so "Brave" is unknown and the current
    // provider stays.
    EXPECT_EQ(HxSearchPlan::providerFor("Brave", Provider::hxAnon), Provider::hxAnon);
}

TEST(HxSearchPlan, QueryValuesAreDecodedAsFormValues)
{
    // The first "q" wins over the second, "+" becomes a space while %2B becomes a plus, and an
    // item without "=" counts as having no value.
    auto address = *Url::parse("hxsearch://search?q=a+b%2Bc&engine=brave&q=second&empty");
    EXPECT_EQ(HxSearchPlan::queryValue(address, "q"), "a b+c");
    EXPECT_EQ(HxSearchPlan::queryValue(address, "engine"), "brave");
    EXPECT_EQ(HxSearchPlan::queryValue(address, "empty"), std::nullopt);
    EXPECT_EQ(HxSearchPlan::queryValue(address, "missing"), std::nullopt);
}

} // namespace
} // namespace sorvanite
