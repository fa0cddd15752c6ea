/*
 * Pins down the exact text of the links that the search code builds, rewrites and decodes, with no
 * server involved. Outgoing addresses come from externalSearchURL and resolveBang, while links
 * found on result pages go through unwrapDuckDuckGoRedirect and cleanURL. The two helpers for
 * escaping, percentEncodeQueryValue for values going out and decodeFormQueryValue for values
 * coming in, are checked on their own. The tests share no state and can run in any order.
 */
#include "search/AnonymousSearchEngine.h"
#include "support/TestUrl.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace AnonymousSearchEngine;

// Turns "no address" into a string of its own, so that the tables can list refusals beside real
// addresses.
std::string text(const std::optional<Url>& address)
{
    return address ? address->absoluteString() : "<none>";
}

TEST(SearchLinks, PercentEncodingKeepsOnlyUnreservedCharacters)
{
    // A space becomes %20 and a plus becomes %2B. A bare plus in a query is often read as a space,
    // so it can't go out as it is.
    EXPECT_EQ(percentEncodeQueryValue("a b&c+d=e/f?g#h"), "a%20b%26c%2Bd%3De%2Ff%3Fg%23h");
    EXPECT_EQ(percentEncodeQueryValue("Az09-._~"), "Az09-._~");
    // The encoding works on bytes, not characters: the accented letter gives two escapes and the
    // emoji four.
    EXPECT_EQ(percentEncodeQueryValue("caf\xC3\xA9 \xF0\x9F\x94\x92"), "caf%C3%A9%20%F0%9F%94%92");
    EXPECT_EQ(percentEncodeQueryValue("%\"<>'"), "%25%22%3C%3E%27");
    EXPECT_EQ(percentEncodeQueryValue(""), "");
}

TEST(SearchLinks, ProviderSearchAddresses)
{
    const std::string query = "privacy & tls+1.3";
    const std::string encoded = "privacy%20%26%20tls%2B1.3";
    struct Case {
        AnonymousSearchProvider provider;
        std::string base;
        std::string expected;
    };
    // The searxng rows show how the base is treated. Surrounding white space is trimmed, a query
    // already present is kept and q is added after it, and a blank base falls back to a public
    // instance. A base that is not a URL gives no address at all, with no fallback.
    const std::vector<Case> cases{
        {AnonymousSearchProvider::hxAnon, "", "hxsearch://search?q=" + encoded + "&engine=hxAnon"},
        {AnonymousSearchProvider::duckduckgo, "", "https://duckduckgo.com/?q=" + encoded + "&kae=d&kp=-2&k1=-1"},
        {AnonymousSearchProvider::startpage, "", "https://www.startpage.com/sp/search?query=" + encoded},
        {AnonymousSearchProvider::brave, "", "https://search.brave.com/search?q=" + encoded},
        {AnonymousSearchProvider::qwant, "", "https://www.qwant.com/?q=" + encoded},
        {AnonymousSearchProvider::searxng, "  https://searx.example/search \n", "https://searx.example/search?q=" + encoded},
        {AnonymousSearchProvider::searxng, "https://searx.example/search?language=en",
         "https://searx.example/search?language=en&q=" + encoded},
        {AnonymousSearchProvider::searxng, "   ", "https://searx.be/search?q=" + encoded},
        {AnonymousSearchProvider::searxng, "not a url", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(text(externalSearchURL(c.provider, query, c.base)), c.expected);
    }
    // An empty query is not refused here; it gives an address with an empty q.
    EXPECT_EQ(text(externalSearchURL(AnonymousSearchProvider::hxAnon, "", "")), "hxsearch://search?q=&engine=hxAnon");

    SearchServiceHosts hosts;
    // A host setting may include a port, which is carried into the address.
    hosts.braveSearch = "127.0.0.1:8443";
    EXPECT_EQ(text(externalSearchURL(AnonymousSearchProvider::brave, "x", "", hosts)), "https://127.0.0.1:8443/search?q=x");
}

TEST(SearchLinks, Bangs)
{
    // The bang word matches in any case and ends at a space, so a tab after it makes it unknown.
    // In "  !w   Great Red Spot  " the outer spaces and those after the bang are dropped, while
    // the inner ones become %20. A bang without words opens a start page or, for !ddg, an empty
    // search. An unknown or empty bang, or text without the leading "!", gives no address.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"!W Jupiter", "https://en.wikipedia.org/w/index.php?search=Jupiter"},
        {"  !w   Great Red Spot  ", "https://en.wikipedia.org/w/index.php?search=Great%20Red%20Spot"},
        {"!w", "https://en.wikipedia.org"},
        {"!gh sorvanite", "https://github.com/search?q=sorvanite"},
        {"!gh", "https://github.com"},
        {"!ghr webkit", "https://github.com/search?q=webkit&type=repositories"},
        {"!ghr", "https://github.com/explore"},
        {"!ghc memcpy", "https://github.com/search?q=memcpy&type=code"},
        {"!ghc", "https://github.com/search"},
        {"!GHI crash", "https://github.com/search?q=crash&type=issues"},
        {"!ghi", "https://github.com/issues"},
        {"!arxiv ml-kem", "https://arxiv.org/search/?query=ml-kem&searchtype=all"},
        {"!arxiv", "https://arxiv.org"},
        {"!cve CVE-2024-3094", "https://nvd.nist.gov/vuln/search/results?query=CVE-2024-3094"},
        {"!cve", "https://nvd.nist.gov/vuln/search"},
        {"!ddg", "https://duckduckgo.com/?q=&kae=d&kp=-2&k1=-1"},
        {"!ddg Tor & I2P", "https://duckduckgo.com/?q=Tor%20%26%20I2P&kae=d&kp=-2&k1=-1"},
        {"!sp x", "https://www.startpage.com/sp/search?query=x"},
        {"!brave x", "https://search.brave.com/search?q=x"},
        {"!qwant x", "https://www.qwant.com/?q=x"},
        {"!hx cats", "hxsearch://search?q=cats&engine=hxAnon"},
        {"!w\tJupiter", "<none>"},
        {"!nope Jupiter", "<none>"},
        {"!", "<none>"},
        {"! w Jupiter", "<none>"},
        {"w Jupiter", "<none>"},
        {"", "<none>"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(text(resolveBang(input)), expected);
    }
}

TEST(SearchLinks, RedirectLinksAreUnwrappedOnlyOnDuckDuckGo)
{
    // Only the first two rows are unwrapped. That takes duckduckgo.com or a subdomain in any case,
    // the path /l or /l/, a parameter spelled exactly uddg with a value, and an http or https
    // target. The other rows each break one of these rules and must come back unchanged;
    // evilduckduckgo.com ends in the right letters but is no subdomain.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2Fa%3Fb%3D1&rut=x", "https://example.org/a?b=1"},
        {"https://links.DuckDuckGo.com/l?kh=1&uddg=http%3A%2F%2Fexample.org%2F", "http://example.org/"},
        {"https://duckduckgo.com/l/?uddg=javascript%3Aalert(1)", "https://duckduckgo.com/l/?uddg=javascript%3Aalert(1)"},
        {"https://duckduckgo.com/l/?uddg=ftp%3A%2F%2Fexample.org%2F", "https://duckduckgo.com/l/?uddg=ftp%3A%2F%2Fexample.org%2F"},
        {"https://evilduckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2F", "https://evilduckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2F"},
        {"https://duckduckgo.com/lite/?uddg=https%3A%2F%2Fexample.org%2F", "https://duckduckgo.com/lite/?uddg=https%3A%2F%2Fexample.org%2F"},
        {"https://duckduckgo.com/l/?UDDG=https%3A%2F%2Fexample.org%2F", "https://duckduckgo.com/l/?UDDG=https%3A%2F%2Fexample.org%2F"},
        {"https://duckduckgo.com/l/?uddg", "https://duckduckgo.com/l/?uddg"},
        {"https://example.org/l/?uddg=https%3A%2F%2Fother.example%2F", "https://example.org/l/?uddg=https%3A%2F%2Fother.example%2F"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(unwrapDuckDuckGoRedirect(test::parsedUrl(input)).absoluteString(), expected);
    }
}

TEST(SearchLinks, CleaningUnwrapsAndStripsWhenAsked)
{
    struct Case {
        std::string input;
        bool strip;
        std::string expected;
        // Parameters removed from the final address, after any unwrapping.
        int count;
    };
    const std::vector<Case> cases{
        {"https://example.org/a?utm_source=x&ref=y", true, "https://example.org/a", 2},
        {"https://example.org/a?UTM_MEDIUM=x&id=1&si=2&spm=3&ref_src=4", true, "https://example.org/a?id=1", 4},
        {"https://example.org/a?utm_source=x&ref=y", false, "https://example.org/a?utm_source=x&ref=y", 0},
        {"https://duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2F%3Fid%3D1%26fbclid%3D2", true,
         "https://example.org/?id=1", 1},
        {"https://duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2F%3Ffbclid%3D2", false,
         "https://example.org/?fbclid=2", 0},
        {"mailto:someone@example.org?ref=x", true, "mailto:someone@example.org", 1},
        {"https://example.org/a?gbraid=1", true, "https://example.org/a?gbraid=1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto cleaned = cleanURL(test::parsedUrl(c.input), c.strip);
        EXPECT_EQ(cleaned.cleaned.absoluteString(), c.expected);
        EXPECT_EQ(cleaned.strippedCount, c.count);
    }
    // Adding or removing a tracked parameter means changing this number as well.
    EXPECT_EQ(trackingParams().size(), 16u);
}

TEST(SearchLinks, FormValues)
{
    // The plus signs must be replaced before the escapes are decoded. The other way round, %2B
    // would first become a plus and then a space, giving "a b c".
    EXPECT_EQ(decodeFormQueryValue("a+b%2Bc"), "a b+c");
    EXPECT_EQ(decodeFormQueryValue("caf%C3%A9+ok"), "caf\xC3\xA9 ok");
    // One broken escape stops the decoding of them all, so the valid %2B stays as written, but
    // plus signs still become spaces.
    EXPECT_EQ(decodeFormQueryValue("100%+sure+%2B"), "100% sure %2B");
    EXPECT_EQ(decodeFormQueryValue("bad%ZZ+x"), "bad%ZZ x");
    EXPECT_EQ(decodeFormQueryValue("trailing%2"), "trailing%2");
    // %FF is a well-formed escape, but its byte is not valid UTF-8, so the value is treated like
    // one with a broken escape.
    EXPECT_EQ(decodeFormQueryValue("%FF+x"), "%FF x");
    EXPECT_EQ(decodeFormQueryValue(""), "");
}

} // namespace
} // namespace sorvanite
