/*
 * Feeds saved pages and hand-built markup to the search result parsers and checks what comes back.
 * The layout tests read a page with fixture(), pass it with the test's own SpywareIoCEngine to one
 * of the parsers, and let expectResults compare the rows with a table in page order. The other
 * tests build their input in place, often with htmlResult, to show which links are dropped, how
 * many are kept and which snippet belongs to which link. The last test needs no parser: it decides
 * from a status and a body whether an answer is a bot challenge.
 */
#include "search/AnonymousSearchEngine.h"
#include "support/TestPaths.h"
#include "threat/SpywareIoCEngine.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace sorvanite {
namespace {

using namespace AnonymousSearchEngine;

// Reads in binary mode so that the parser gets the file's bytes unchanged. A file that can't be
// opened gives an empty string and no error here, so a missing fixture shows up as a wrong result
// count in the test.
std::string fixture(const std::string& name)
{
    std::ifstream file(test::testDataDirectory() / "search" / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Expected {
    std::string title;
    std::string url;
    std::string domain;
    std::string snippet;
    // How many tracking parameters were taken off this result's link; the url above is the link
    // after that.
    int stripped = 0;
    std::string campaign; // empty: not flagged
};

void expectResults(const std::vector<AnonymousSearchResult>& results, const std::vector<Expected>& expected)
{
    // A failed ASSERT returns from this helper only: it keeps the loop from indexing past the
    // shorter vector, while the calling test goes on.
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE("result " + std::to_string(i));
        EXPECT_EQ(results[i].title, expected[i].title);
        EXPECT_EQ(results[i].url.absoluteString(), expected[i].url);
        EXPECT_EQ(results[i].displayDomain, expected[i].domain);
        EXPECT_EQ(results[i].snippet, expected[i].snippet);
        EXPECT_EQ(results[i].strippedTrackerParams, expected[i].stripped);
        // A result without a match is compared as an empty string, which is how the tables write
        // "not flagged".
        EXPECT_EQ(results[i].spywareMatch ? results[i].spywareMatch->campaign() : "", expected[i].campaign);
    }
}

// A DuckDuckGo HTML result: a link and, when given, a snippet after it.
std::string htmlResult(const std::string& target, const std::string& title, const std::string& snippet = "")
{
    std::string html = "<h2><a rel=\"nofollow\" class=\"result__a\" href=\"" + target + "\">" + title + "</a></h2>\n";
    // With no snippet the element is left out altogether, rather than written empty, so the parser
    // meets a link with nothing after it.
    if (!snippet.empty())
        html += "<div class=\"result__snippet\">" + snippet + "</div>\n";
    return html;
}

class Scraping : public ::testing::Test {
protected:
    // GoogleTest builds a new Scraping object for each test, so no test sees another's engine.
    // Nothing is loaded into it here: the matches on urlpush.net come from what a
    // default-constructed engine already knows.
    SpywareIoCEngine engine;
};

TEST_F(Scraping, DuckDuckGoHTMLLayout)
{
    auto results = parseDuckDuckGoHTML(fixture("duckduckgo-html-results.html"), engine, true, true);
    // The next test shows the first link before cleaning: ?utm_source=ddg&id=7&fbclid=abc loses
    // two parameters and keeps id=7, hence the count of 2. The flagged third row stays in the
    // list, marked with its campaign, and is not removed.
    expectResults(results, {
        {"Quantum Computing & You", "https://www.example.org/quantum?id=7", "www.example.org",
         "An introduction to qubits, \"superposition\" and &euro; costs.", 2, ""},
        {"Quantum Computing 'Explained'", "https://physics.example.net/articles/qc", "physics.example.net",
         "Gates, circuits and error correction.", 0, ""},
        {"Free Quantum Course", "https://urlpush.net/quantum-offer", "urlpush.net", "Sign up today.", 0,
         "Pegasus (NSO Group)"},
        {"Quantum news", "http://news.example.com/qc", "news.example.com", "", 1, ""},
    });
    EXPECT_NE(results[0].id, results[1].id);
}

TEST_F(Scraping, SwitchesOffLeaveLinksAndMatchesAlone)
{
    // The same page as in the test above, so each difference comes from the two switches. Row 2 is
    // the urlpush.net link that carried a campaign there, and row 3 now keeps its ?ref=ddg.
    auto results = parseDuckDuckGoHTML(fixture("duckduckgo-html-results.html"), engine, false, false);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].url.absoluteString(), "https://www.example.org/quantum?utm_source=ddg&id=7&fbclid=abc");
    EXPECT_EQ(results[0].strippedTrackerParams, 0);
    EXPECT_FALSE(results[2].spywareMatch);
    EXPECT_EQ(results[3].url.absoluteString(), "http://news.example.com/qc?ref=ddg");
}

TEST_F(Scraping, DuckDuckGoLiteLayout)
{
    expectResults(parseDuckDuckGoLiteHTML(fixture("duckduckgo-lite-results.html"), engine, true, true),
                  {
                      {"Lite one", "https://lite-one.example.org/qc?page=2", "lite-one.example.org",
                       "First lite snippet & more.", 1, ""},
                      {"Lite two", "https://lite-two.example.net/", "lite-two.example.net", "Second lite snippet.", 0, ""},
                  });
}

TEST_F(Scraping, LinksThatGiveNoResultAreSkippedWithoutCounting)
{
    // None of these five links may give a result. The first has an image but no text to use as a
    // title, the script, mail and data links are not web addresses, and one host contains a space.
    std::string page = htmlResult("https://img.example/", "<img src=\"logo.png\">", "image only")
        + htmlResult("javascript:alert(1)", "Script link") + htmlResult("mailto:someone@example.org", "Mail link")
        + htmlResult("https://bad host.example/", "Unparsable") + htmlResult("data:text/html,hi", "Data link");
    for (int i = 0; i < 40; ++i)
        page += htmlResult("https://site" + std::to_string(i) + ".example/", "Site " + std::to_string(i));
    auto results = parseDuckDuckGoHTML(page, engine, true, true);
    // Of the 40 good links the first 25 come back, Site 0 to Site 24. If the five skipped links
    // used up places, only 20 good ones would fit and the last would be Site 19.
    ASSERT_EQ(results.size(), 25u);
    EXPECT_EQ(results.front().title, "Site 0");
    EXPECT_EQ(results.back().title, "Site 24");
}

TEST_F(Scraping, SnippetsStayWithinTheirResultsWindow)
{
    // The first link has no snippet of its own. A parser that searched on without stopping at the
    // next link would give it "belongs to second".
    std::string page = htmlResult("https://first.example/", "First")
        + htmlResult("https://second.example/", "Second", "belongs to second")
        + htmlResult("https://second.example/", "Second again")
        + "<p>between</p><a class=\"result__snippet\" href=\"#\">the last one's</a>";
    auto results = parseDuckDuckGoHTML(page, engine, true, true);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].snippet, "");
    EXPECT_EQ(results[1].snippet, "belongs to second");
    // Two links to the same address stay two results; duplicates are not merged.
    EXPECT_EQ(results[2].url, results[1].url);
    // This snippet sits in an a element instead of a div and comes after another paragraph. No
    // later link closes the window, so it still belongs to the last result.
    EXPECT_EQ(results[2].snippet, "the last one's");
}

TEST_F(Scraping, EntityEncodedTagsInTitlesAreDropped)
{
    // The title mixes two depths of encoding: &lt;b&gt; becomes a tag after one decoding,
    // &amp;lt;i&amp;gt; only after two. Tags must therefore be dropped after decoding as well, or
    // "Bold word" would still show them. The outer spaces and the line break go too.
    auto results = parseDuckDuckGoHTML(
        htmlResult("https://a.example/?x=1&amp;y=2", "  &lt;b&gt;Bold&lt;/b&gt; &amp;lt;i&amp;gt;word&amp;lt;/i&amp;gt;\n",
                   "&amp;quot;quoted&amp;quot; &euro;"),
        engine, true, true);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, "Bold word");
    // The &amp; in the href has to be decoded before the address is read, or the second parameter
    // would be named "amp;y".
    EXPECT_EQ(results[0].url.absoluteString(), "https://a.example/?x=1&y=2");
    // &amp;quot; is decoded down to a quotation mark, while &euro; is left as written.
    EXPECT_EQ(results[0].snippet, "\"quoted\" &euro;");
}

TEST_F(Scraping, PatternsIgnoreCase)
{
    auto results = parseDuckDuckGoLiteHTML(
        "<A REL=\"nofollow\" CLASS=\"Result-Link\" HREF=\"https://upper.example/\">Upper</A>"
        "<TD CLASS=\"RESULT-SNIPPET\">Loud</TD>",
        engine, true, true);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].snippet, "Loud");
}

TEST_F(Scraping, HostilePagesAreReadInOnePass)
{
    // Each opening tag invites a search for its "</a>". Searching to the end of the page for each
    // of the 10,000 would take quadratic time, which would show as a very long run and not as a
    // failed expectation.
    std::string unclosed;
    for (int i = 0; i < 10'000; ++i)
        unclosed += "<a class=\"result__a\" href=\"https://x" + std::to_string(i) + ".example/\">never closed ";
    EXPECT_TRUE(parseDuckDuckGoHTML(unclosed, engine, true, true).empty());
    // The last unclosed link ends at the first "</a>", and the well-formed result follows it.
    EXPECT_EQ(parseDuckDuckGoHTML(unclosed + "</a>" + htmlResult("https://ok.example/", "ok"), engine, true, true).size(), 2u);

    // At least 5 MiB of openings without a single "</a>", so neither parser finds a whole link to
    // return.
    std::string nested;
    while (nested.size() < 5 * 1024 * 1024)
        nested += "<div class=\"result__snippet\"><a class=\"result__a\" href=\"";
    EXPECT_TRUE(parseDuckDuckGoHTML(nested, engine, true, true).empty());
    EXPECT_TRUE(parseDuckDuckGoLiteHTML(nested, engine, true, true).empty());
}

TEST_F(Scraping, WikipediaOpenSearch)
{
    expectResults(parseWikipediaOpenSearchJSON(fixture("wikipedia-opensearch.json"), engine, true),
                  {
                      {"Quantum computing", "https://en.wikipedia.org/wiki/Quantum_computing", "en.wikipedia.org",
                       "Computation using quantum-mechanical phenomena", 0, ""},
                      {"Quantum supremacy", "https://en.wikipedia.org/wiki/Quantum_supremacy", "en.wikipedia.org",
                       "Wikipedia article", 0, ""},
                      {"Quantum error correction", "https://en.wikipedia.org/wiki/Quantum_error_correction",
                       "en.wikipedia.org", "Wikipedia article", 0, ""},
                  });

    // Titles, descriptions and links are matched by index. The blank title is dropped, C has a
    // script link and E has no link at all. D, at index 3, lies past the three descriptions and
    // gets the stock text, and its link without a host gets the service's own domain. A keeps
    // utm_source, since this parser strips nothing.
    expectResults(parseWikipediaOpenSearchJSON(
                      R"JSON(["q",["A"," ","C","D","E"],["a","b","c"],["https://a.example/?utm_source=x"," https://b.example/","javascript:alert(1)","https:///no-host"]])JSON",
                      engine, true),
                  {
                      {"A", "https://a.example/?utm_source=x", "a.example", "a", 0, ""},
                      {"D", "https:///no-host", "en.wikipedia.org", "Wikipedia article", 0, ""},
                  });

    SearchServiceHosts hosts;
    hosts.wikipedia = "wiki.test";
    auto noHost = parseWikipediaOpenSearchJSON(R"(["q",["T"],[],["https:///path"]])", engine, true, hosts);
    ASSERT_EQ(noHost.size(), 1u);
    EXPECT_EQ(noHost[0].displayDomain, "wiki.test");

    auto flagged = parseWikipediaOpenSearchJSON(R"(["q",["T"],["d"],["https://urlpush.net/x"]])", engine, true);
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_TRUE(flagged[0].spywareMatch);
    EXPECT_FALSE(parseWikipediaOpenSearchJSON(R"(["q",["T"],["d"],["https://urlpush.net/x"]])", engine, false)[0].spywareMatch);
    // Spellings that lead a browser to the same listed host are screened as that host.
    for (auto disguised : {R"(["q",["T"],["d"],["https:///urlpush.net/x"]])", R"(["q",["T"],["d"],["https://urlpush.net\\x"]])",
                           R"(["q",["T"],["d"],["https://URLPUSH\u3002net/"]])", R"(["q",["T"],["d"],["http:urlpush.net/x"]])"}) {
        auto screened = parseWikipediaOpenSearchJSON(disguised, engine, true);
        ASSERT_EQ(screened.size(), 1u) << disguised;
        EXPECT_TRUE(screened[0].spywareMatch) << disguised;
    }

    // One bad element empties the whole answer: in ["T",5] the first title has a good link, yet
    // nothing is returned. The last entry holds a byte that is not valid UTF-8.
    for (auto bad : {"", "not json", "{}", R"(["q",["T"],["d"]])", R"(["q",["T",5],["d"],["https://a.example/"]])",
                     R"(["q","T",["d"],["https://a.example/"]])", R"(["q",["T"],["d"],[null]])", "[\"q\",[\"\xFF\"],[],[]]"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(parseWikipediaOpenSearchJSON(bad, engine, true).empty());
    }
}

// Scraping runs off the main thread; without randomness for identifiers every result (and its
// screening verdict) still comes back, with the nil UUID as its identifier.
TEST_F(Scraping, WithoutRandomnessResultsKeepTheirContentAndCarryTheNilIdentifier)
{
    // This must run before the failure object below exists, as it supplies the normal results to
    // compare with.
    auto withIds = parseDuckDuckGoHTML(fixture("duckduckgo-html-results.html"), engine, true, true);
    auto flagged = [] { return R"(["q",["T","U"],["d","e"],["https://urlpush.net/x","https://a.example/"]])"; };
    // It lives until the end of the test, so both parses below run under it.
    Uuid::SimulatedRandomFailure failure;
    auto results = parseDuckDuckGoHTML(fixture("duckduckgo-html-results.html"), engine, true, true);
    ASSERT_EQ(results.size(), withIds.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].id, Uuid::nil());
        EXPECT_EQ(results[i].title, withIds[i].title);
        EXPECT_EQ(results[i].url, withIds[i].url);
    }
    auto wikipedia = parseWikipediaOpenSearchJSON(flagged(), engine, true);
    ASSERT_EQ(wikipedia.size(), 2u);
    EXPECT_EQ(wikipedia[0].id, Uuid::nil());
    // ASSERT and not EXPECT, because the next line dereferences the match.
    ASSERT_TRUE(wikipedia[0].spywareMatch);
    EXPECT_EQ(wikipedia[0].spywareMatch->id(), Uuid::nil());
}

TEST(AntiBotChallenge, StatusOrMarkers)
{
    struct Case {
        long status;
        std::string body;
        bool challenged;
    };
    // Status 202 is enough by itself, even with an empty body or ordinary results. With status 200
    // a marker in the body decides, whatever its case, but it has to match exactly: "challenge
    // form" with a space is no marker. A plain 503 is a failure and not a challenge.
    const std::vector<Case> cases{
        {202, "", true},
        {202, "<html>results</html>", true},
        {200, "<div class=\"anomaly-modal\">", true},
        {200, "<FORM ID=\"CHALLENGE-FORM\">", true},
        {403, "Unfortunately, bots use DuckDuckGo too.", true},
        {200, "<img src=\"/t/sl_h?cc=botnet\">", true},
        {200, "<a class=\"result__a\" href=\"https://a.example/\">A</a>", false},
        {503, "Service Unavailable", false},
        {200, "challenge form", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(isAntiBotChallenge(c.status, c.body), c.challenged);
    }
}

} // namespace
} // namespace sorvanite
