/*
 * Checks how address text is sorted into one of the internal navigations: a search, a named
 * action, or a proceed link that carries another address. Most tests pass a table of strings to
 * classify and look at which alternative the returned variant holds; std::monostate means the
 * address is not handled as an internal one. The proceed-link tests also run the opposite way,
 * building a link with allowClassicalAddress and reading it back. The last test covers
 * searchQuery, which takes an already parsed Url.
 */
#include "engine/pages/InternalURLSchemes.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using InternalURLSchemes::classify;

// One row of the search table. The engine text is expected exactly as written, while provider
// stays empty when that text names no provider: "Brave" keeps its text but matches nothing,
// because the match is case-sensitive.
struct SearchCase {
    const char* address;
    const char* query;
    const char* engine;
    std::optional<AnonymousSearchProvider> provider;
};

TEST(InternalURLSchemes, SearchAddressesDecodeQueryAndEngine)
{
    // A plus sign turns into a space before the percent escapes are decoded, so "c%2B%2B" gives
    // "c++" and not two spaces. An escape that is malformed or not UTF-8 keeps its percent text,
    // as in "100%zz+off" giving "100%zz off". The first of two equal names wins, missing items
    // read as empty text, and the host and path play no part.
    const SearchCase cases[] = {
        {"hxsearch://search?q=quantum+computing&engine=brave", "quantum computing", "brave",
         AnonymousSearchProvider::brave},
        {"hxsearch://search?q=c%2B%2B&engine=hxAnon", "c++", "hxAnon", AnonymousSearchProvider::hxAnon},
        {"hxsearch://search?q=100%zz+off&engine=qwant", "100%zz off", "qwant", AnonymousSearchProvider::qwant},
        {"hxsearch://search?q=50%&engine=qwant", "50%", "qwant", AnonymousSearchProvider::qwant},
        {"hxsearch://search?q=%FF+x", "%FF x", "", std::nullopt},
        {"hxsearch://search?engine=searxng&q=%E2%9C%93", "\xE2\x9C\x93", "searxng", AnonymousSearchProvider::searxng},
        {"hxsearch://search?q=&engine=duckduckgo", "", "duckduckgo", AnonymousSearchProvider::duckduckgo},
        {"hxsearch://search?engine=startpage", "", "startpage", AnonymousSearchProvider::startpage},
        {"hxsearch://search?q&engine", "", "", std::nullopt},
        {"hxsearch://search", "", "", std::nullopt},
        {"hxsearch://search?q=cats&engine=Brave", "cats", "Brave", std::nullopt},
        {"hxsearch://search?q=a&q=b&engine=brave&engine=qwant", "a", "brave", AnonymousSearchProvider::brave},
        {"hxsearch://anything/else?q=a%3Db%26c", "a=b&c", "", std::nullopt},
        {"hxsearch:?q=x", "x", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto navigation = classify(c.address);
        auto* search = std::get_if<HxSearchNavigation>(&navigation);
        // An ASSERT leaves the whole test, so a row of the wrong kind stops here before the null
        // pointer is read.
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->query, c.query);
        EXPECT_EQ(search->engine, c.engine);
        EXPECT_EQ(search->provider, c.provider);
    }
}

TEST(InternalURLSchemes, ActionsAreMatchedExactly)
{
    // Only the host part selects the action, so "/extra?x=1" after open-vpn changes nothing, while
    // "sorvanite-action:go-home" has no host and names none. An unknown or capitalised name still
    // counts as an action navigation, just one with an empty action.
    const std::pair<const char*, std::optional<InternalAction>> cases[] = {
        {"sorvanite-action://go-home", InternalAction::goHome},
        {"sorvanite-action://open-vault", InternalAction::openVault},
        {"sorvanite-action://open-tls", InternalAction::openTLS},
        {"sorvanite-action://open-spyware", InternalAction::openSpyware},
        {"sorvanite-action://open-github", InternalAction::openGitHub},
        {"sorvanite-action://open-gemini", InternalAction::openGemini},
        {"sorvanite-action://open-vpn", InternalAction::openVPN},
        {"sorvanite-action://open-settings", InternalAction::openSettings},
        {"sorvanite-action://open-vpn/extra?x=1", InternalAction::openVPN},
        {"sorvanite-action://Open-VPN", std::nullopt},
        {"sorvanite-action://open-everything", std::nullopt},
        {"sorvanite-action://", std::nullopt},
        {"sorvanite-action:go-home", std::nullopt},
        {"sorvanite-action://go home", std::nullopt}, // no address: still ours, still nothing
    };
    for (const auto& [address, action] : cases) {
        SCOPED_TRACE(address);
        auto navigation = classify(address);
        auto* named = std::get_if<ActionNavigation>(&navigation);
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->action, action);
        // The last row holds a space and may not parse, so the Url overload is compared only where
        // there is a Url to pass. For those rows both overloads must agree.
        if (auto parsed = Url::parse(address)) {
            EXPECT_EQ(classify(*parsed), navigation);
        }
    }
}

TEST(InternalURLSchemes, OtherSchemesAndCapitalisedOnesAreNotOurs)
{
    for (const char* address : {"HXSEARCH://search?q=x", "Hxsearch://search?q=x", "SORVANITE-ACTION://go-home",
                                "Sorvanite-Allow-Classical://proceed?url=https%3A%2F%2Fa.example",
                                "https://example.com/?q=x", "hxsearchx://search?q=x", "about:blank", "", "hxsearch",
                                "hxsearch://search?q=a b"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(classify(address)));
    }
}

TEST(InternalURLSchemes, ProceedLinkBringsTheWholeTargetBack)
{
    constexpr std::string_view prefix = "sorvanite-allow-classical://proceed?url=";
    // The targets hold characters that could cut the value short, existing escapes, a plus sign,
    // quotes and non-ASCII bytes. The "%41" must come back as "%41" and not "A", so its percent
    // sign has to be escaped again inside the link, as "%2541".
    const char* targets[] = {
        "https://Example.COM:8443/path/a%20b?x=1&y=2+3&z=%41#frag",
        "https://example.com/?next=https://other.example/?a=1&b=2",
        "http://127.0.0.1/caf\xC3\xA9?q='\"<>",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        std::string link = InternalURLSchemes::allowClassicalAddress(target);
        ASSERT_TRUE(link.starts_with(prefix));
        // Nothing in the value ends it early or needs escaping in a double-quoted attribute.
        EXPECT_EQ(link.find_first_of("&\"<> #", prefix.size()), std::string::npos);
        auto navigation = classify(link);
        auto* allow = std::get_if<AllowClassicalNavigation>(&navigation);
        ASSERT_NE(allow, nullptr);
        EXPECT_EQ(allow->target.absoluteString(), target);
    }
}

TEST(InternalURLSchemes, AllowClassicalNeedsATargetWithAHost)
{
    // The target keeps the host's capitals and its port, while lowercasedHost holds the host
    // alone, without ":444".
    auto navigation = classify("sorvanite-allow-classical://proceed?url=https%3A%2F%2FMixed.Example%3A444%2Fx%3Fa%3D1%26b%3D2");
    auto* allow = std::get_if<AllowClassicalNavigation>(&navigation);
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->target.absoluteString(), "https://Mixed.Example:444/x?a=1&b=2");
    EXPECT_EQ(allow->lowercasedHost, "mixed.example");

    // "+" stays a plus sign in this item.
    navigation = classify("sorvanite-allow-classical://proceed?url=https://a.example/?q=a+b");
    allow = std::get_if<AllowClassicalNavigation>(&navigation);
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->target.absoluteString(), "https://a.example/?q=a+b");

    for (const char* address : {"sorvanite-allow-classical://proceed", "sorvanite-allow-classical://proceed?",
                                "sorvanite-allow-classical://proceed?target=https%3A%2F%2Fa.example",
                                "sorvanite-allow-classical://proceed?url", "sorvanite-allow-classical://proceed?url=",
                                "sorvanite-allow-classical://proceed?url=mailto%3Aa%40b.example",
                                "sorvanite-allow-classical://proceed?url=https%3A%2F%2F",
                                "sorvanite-allow-classical://proceed?url=https%3A%2F%2Fa%20b.example"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(classify(address)));
    }
}

TEST(InternalURLSchemes, SearchQueryOfABangAddress)
{
    // The parse result is dereferenced without a check, so every text given to this helper must be
    // one that Url::parse accepts.
    auto read = [](const char* text) { return InternalURLSchemes::searchQuery(*Url::parse(text)); };
    EXPECT_EQ(read("hxsearch://search?q=post+quantum&engine=hxAnon"), "post quantum");
    EXPECT_EQ(read("hxsearch://search?engine=hxAnon&q=%zz+1"), "%zz 1");
    // A missing q, or one without "=", gives no value here, whereas classify reports the same
    // cases as empty text.
    EXPECT_EQ(read("hxsearch://search?engine=hxAnon"), std::nullopt);
    EXPECT_EQ(read("hxsearch://search?q"), std::nullopt);
    EXPECT_EQ(read("HXSEARCH://search?q=x"), std::nullopt);
    EXPECT_EQ(read("https://duckduckgo.com/?q=x"), std::nullopt);
}

} // namespace
} // namespace sorvanite
