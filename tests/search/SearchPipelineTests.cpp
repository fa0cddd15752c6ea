/*
 * Runs whole searches through performAnonymousSearch against local servers, then checks both the
 * page that comes back and the requests that arrived. SetUp points the three service hosts at one
 * TLS frontend with a plain HTTP server behind it; a test sets routes on that server, adjusts the
 * options, calls search() and reads backend.requests(). The expected pages show a chain in which
 * the lite page and then Wikipedia OpenSearch step in when the stage before gave no results, with
 * the summary card fetched apart from it. The later tests put a proxy or a block in the way and
 * check that no request goes round it.
 */
#include "search/AnonymousSearchEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/MicrosocksProxy.h"
#include "support/RecordingProxy.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestPaths.h"
#include "threat/SpywareIoCEngine.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace sorvanite {
namespace {

using namespace AnonymousSearchEngine;
using test::LoopbackHttpServer;

// Appended to the notice of the failed DuckDuckGo stage when OpenSearch supplies the results. The
// three escaped bytes are a dash in UTF-8.
constexpr const char* kFallbackSuffix =
    " \xE2\x80\x94 showing Wikipedia OpenSearch fallback below, or open another privacy engine:";
// After a challenge the whole notice is replaced by this text, so the HTTP status it named is
// gone; other failures keep their text and get the suffix above.
constexpr const char* kChallengedNotice =
    "DuckDuckGo challenged this IP/Tor exit \xE2\x80\x94 showing Wikipedia OpenSearch fallback below, or open "
    "another privacy engine:";

// A file that can't be opened gives an empty string, which a route would then serve as an empty
// body.
std::string fixture(const std::string& name)
{
    std::ifstream file(test::testDataDirectory() / "search" / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The JSON fixtures are served through this too, so these searches also show that JSON answers are
// accepted under an HTML content type.
LoopbackHttpServer::Response answer(int status, std::string body = "")
{
    return {status, std::move(body), {{"Content-Type", "text/html; charset=utf-8"}}, false};
}

// The titles, in page order, are enough to tell which service supplied the results, since each
// fixture has its own.
std::vector<std::string> titlesOf(const AnonymousSearchPage& page)
{
    std::vector<std::string> titles;
    for (const auto& result : page.results)
        titles.push_back(result.title);
    return titles;
}

// The search services are one loopback server behind TLS, whose certificate the process trusts
// through SSL_CERT_FILE; their paths tell the services apart.
class SearchPipeline : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The authority has to exist before the variable can
    // name its CA file, and the variable must be set before the first search makes a TLS
    // connection.
    static void SetUpTestSuite()
    {
        authority.emplace();
        ::setenv("SSL_CERT_FILE", authority->caFile().c_str(), 1);
    }

    // Undoes the setup in reverse, so that the variable doesn't go on naming the CA file of an
    // authority that is gone.
    static void TearDownTestSuite()
    {
        ::unsetenv("SSL_CERT_FILE");
        authority.reset();
    }

    void SetUp() override
    {
        // Built here and not as a plain member because it needs the port of the running backend
        // and the certificate files of the suite's authority.
        services.emplace(backend.port(), authority->serverCertificateFile(), authority->serverKeyFile());
        options.hosts.duckDuckGoHTML = services->hostAndPort();
        options.hosts.duckDuckGoLite = services->hostAndPort();
        options.hosts.wikipedia = services->hostAndPort();
    }

    // Reads the options at the time of the call, so a test may change them between two searches.
    AnonymousSearchPage search(std::string_view query) { return performAnonymousSearch(query, options, engine); }

    std::vector<std::string> requestedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& request : backend.requests())
            paths.push_back(request.target.substr(0, request.target.find('?')));
        return paths;
    }

    // Shared by all tests of the suite. It is optional so that it is created in SetUpTestSuite and
    // not during static initialization.
    static std::optional<test::TestCertificateAuthority> authority;
    // New for each test, so its list of requests starts empty.
    LoopbackHttpServer backend;
    // Declared after backend, so it is destroyed first and the frontend never outlives the server
    // it forwards to.
    std::optional<test::LoopbackTlsFrontend> services;
    AnonymousSearchOptions options;
    SpywareIoCEngine engine;
};

std::optional<test::TestCertificateAuthority> SearchPipeline::authority;

TEST_F(SearchPipeline, ResultsFromTheHTMLPageWithTheCardAndNoCookieOrReferrer)
{
    // The first answer is a redirect that also sets a cookie. The request to /html/results would
    // be the place for that cookie or a referrer to appear, and the header checks below cover it.
    backend.route("/html/", {302, "", {{"Location", "/html/results"}, {"Set-Cookie", "tracker=1; Path=/"}}, false});
    backend.route("/html/results", answer(200, fixture("duckduckgo-html-results.html")));
    // The summary path has the query trimmed and its space turned into an underscore, unlike the
    // search address, where the space is %20.
    backend.route("/api/rest_v1/page/summary/quantum_computing", answer(200, fixture("wikipedia-summary.json")));

    auto before = std::chrono::steady_clock::now();
    auto page = search("  quantum computing\n");
    // Measured around the whole call, so it is an upper bound for the time the page reports.
    auto outer = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);

    EXPECT_EQ(page.query, "quantum computing");
    EXPECT_EQ(titlesOf(page), (std::vector<std::string>{"Quantum Computing & You", "Quantum Computing 'Explained'",
                                                        "Free Quantum Course", "Quantum news"}));
    // Sums the results' own counts: two parameters from the first link and one from the last.
    EXPECT_EQ(page.totalStrippedParams, 3);
    // The flagged "Free Quantum Course" is counted here but still listed among the titles above.
    EXPECT_EQ(page.blockedResultCount, 1);
    EXPECT_EQ(page.errorMessage, std::nullopt);
    EXPECT_FALSE(page.viaTor);
    EXPECT_TRUE(page.stixScreened);
    ASSERT_TRUE(page.knowledgeCard);
    EXPECT_EQ(page.knowledgeCard->title, "Quantum computing");
    EXPECT_EQ(page.knowledgeCard->extract, "A quantum computer is a computer that exploits quantum mechanical phenomena.");
    ASSERT_TRUE(page.knowledgeCard->sourceURL);
    EXPECT_EQ(page.knowledgeCard->sourceURL->absoluteString(), "https://en.wikipedia.org/wiki/Quantum_computing");
    EXPECT_GE(page.elapsedMs, 0);
    EXPECT_LE(page.elapsedMs, outer.count());

    auto requests = backend.requests();
    // The HTML page, its redirect target and the summary.
    ASSERT_EQ(requests.size(), 3u);
    // The test assumes no order between the search and the summary, so it looks for the search
    // address among all the requests.
    bool askedHTML = false;
    for (const auto& request : requests) {
        SCOPED_TRACE(request.target);
        askedHTML = askedHTML || request.target == "/html/?q=quantum%20computing";
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Cookie"), "");
        EXPECT_EQ(request.header("Referer"), "");
        EXPECT_EQ(request.header("User-Agent"),
                  "Mozilla/5.0 (iPhone; CPU iPhone OS 26_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                  "Version/26.0 Mobile/15E148 Safari/604.1");
        EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.9");
        EXPECT_EQ(request.header("DNT"), "1");
        EXPECT_EQ(request.header("Sec-GPC"), "1");
    }
    EXPECT_TRUE(askedHTML);
    // At least one handshake for each of the three requests; a connection reused for the redirect
    // would leave fewer.
    EXPECT_GE(services->handshakeCount(), 3);
}

TEST_F(SearchPipeline, FallbackChain)
{
    const auto empty = answer(200, "<html><body>No results.</body></html>");
    const auto htmlPage = answer(200, fixture("duckduckgo-html-results.html"));
    const auto litePage = answer(200, fixture("duckduckgo-lite-results.html"));
    const auto openSearch = answer(200, fixture("wikipedia-opensearch.json"));
    const auto missing = answer(404, "not here");
    // The titles tell the sources apart: three from OpenSearch here, two from the lite page below,
    // four from the HTML page.
    const std::vector<std::string> openSearchTitles{"Quantum computing", "Quantum supremacy", "Quantum error correction"};
    const std::vector<std::string> liteTitles{"Lite one", "Lite two"};

    struct Case {
        std::string name;
        LoopbackHttpServer::Response html, lite, wikipedia;
        // No value means that the page must carry no message, even where a fallback supplied the
        // results.
        std::optional<std::string> notice;
        std::vector<std::string> titles;
        int stripped;
    };
    // A notice needs a failure or a challenge: empty pages followed by OpenSearch results give
    // none, and results from the lite page clear one. The HTML stage's notice survives a plain
    // lite failure (404, then 500, reports the 404), but a lite challenge replaces it. The marked
    // page holds four good results and is still not scraped.
    const std::vector<Case> cases{
        {"html and lite fail, opensearch answers", answer(503), answer(503), openSearch,
         std::string("DuckDuckGo HTML returned HTTP 503.") + kFallbackSuffix, openSearchTitles, 0},
        {"202 is a challenge whatever the body", answer(202, fixture("duckduckgo-html-results.html")), empty, missing,
         "DuckDuckGo HTML triggered an anti-bot challenge (HTTP 202) for this IP/Tor exit.", {}, 0},
        {"a marked page is not scraped", answer(200, "<form id=\"CHALLENGE-FORM\"></form>" + htmlPage.body), missing,
         openSearch, kChallengedNotice, openSearchTitles, 0},
        {"nothing anywhere", empty, empty, missing, "Upstream anonymous search proxy returned no results.", {}, 0},
        {"only opensearch has results", empty, empty, openSearch, std::nullopt, openSearchTitles, 0},
        {"lite answers after a challenge", answer(202), litePage, openSearch, std::nullopt, liteTitles, 1},
        {"lite challenge replaces the notice", answer(503), answer(200, "<div class=\"anomaly-modal\"></div>"), missing,
         "DuckDuckGo triggered an anti-bot challenge for this IP/Tor exit (HTTP 200).", {}, 0},
        {"lite writes no notice of its own", answer(404), answer(500), missing, "DuckDuckGo HTML returned HTTP 404.", {}, 0},
        {"a lite challenge alone", empty, answer(202), openSearch, kChallengedNotice, openSearchTitles, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round replaces the three routes, so one server serves every case.
        backend.route("/html/", c.html);
        backend.route("/lite/", c.lite);
        backend.route("/w/api.php", c.wikipedia);
        // Keeps the summary request out, as this test sets no route for it.
        options.enableInstantAnswer = false;
        auto page = search("quantum computing");
        EXPECT_EQ(page.errorMessage, c.notice);
        EXPECT_EQ(titlesOf(page), c.titles);
        EXPECT_EQ(page.totalStrippedParams, c.stripped);
        EXPECT_FALSE(page.knowledgeCard);
    }
    // The requests of all rounds have piled up by now, so one loop after the cases checks the
    // address of each fallback request.
    for (const auto& request : backend.requests()) {
        if (request.target.starts_with("/w/api.php")) {
            EXPECT_EQ(request.target, "/w/api.php?action=opensearch&search=quantum%20computing&limit=10&namespace=0&format=json");
        }
        if (request.target.starts_with("/lite/")) {
            EXPECT_EQ(request.target, "/lite/?q=quantum%20computing");
        }
    }
}

TEST_F(SearchPipeline, NetworkErrorsKeepTheFirstNotice)
{
    // Each service gets a closed port of its own, and the port number in the message then tells
    // whose failure is reported.
    auto htmlPort = test::closedLoopbackPort();
    auto litePort = test::closedLoopbackPort();
    options.hosts.duckDuckGoHTML = "127.0.0.1:" + std::to_string(htmlPort);
    options.hosts.duckDuckGoLite = "127.0.0.1:" + std::to_string(litePort);
    options.enableInstantAnswer = false;

    // With OpenSearch failing as well, the page has no results and the notice appears without the
    // fallback suffix.
    backend.route("/w/api.php", answer(404));
    auto page = search("offline");
    ASSERT_TRUE(page.errorMessage);
    EXPECT_NE(page.errorMessage->find(std::to_string(htmlPort)), std::string::npos) << *page.errorMessage;
    // The lite stage fails too, but its error must not replace the earlier one.
    EXPECT_EQ(page.errorMessage->find(std::to_string(litePort)), std::string::npos) << *page.errorMessage;
    EXPECT_TRUE(page.results.empty());

    // The same failures again, now with OpenSearch answering: the first notice stays, the suffix
    // follows it and three results appear.
    backend.route("/w/api.php", answer(200, fixture("wikipedia-opensearch.json")));
    page = search("offline");
    ASSERT_TRUE(page.errorMessage);
    EXPECT_TRUE(page.errorMessage->ends_with(kFallbackSuffix)) << *page.errorMessage;
    EXPECT_NE(page.errorMessage->find(std::to_string(htmlPort)), std::string::npos);
    EXPECT_EQ(page.results.size(), 3u);
}

TEST_F(SearchPipeline, TheSummaryCard)
{
    // The search itself succeeds in each round, so only the summary's answer varies.
    backend.route("/html/", answer(200, fixture("duckduckgo-html-results.html")));
    struct Case {
        std::string name;
        LoopbackHttpServer::Response summary;
        bool card;
        // The link expected on the card. It has no value both when there is no card and when the
        // card has no link, and the card field tells these apart.
        std::optional<std::string> source;
    };
    // A card needs status 200, a title and a non-empty extract, and must not be a disambiguation
    // page. A missing, null or unusable page link costs only the link. A value of the wrong type
    // costs the whole card, even when it sits deep in content_urls where only the link would be
    // read.
    const std::vector<Case> cases{
        {"standard", answer(200, fixture("wikipedia-summary.json")), true, "https://en.wikipedia.org/wiki/Quantum_computing"},
        {"disambiguation", answer(200, R"({"type":"disambiguation","title":"T","extract":"E"})"), false, std::nullopt},
        {"empty extract", answer(200, R"({"title":"T","extract":""})"), false, std::nullopt},
        {"no title", answer(200, R"({"extract":"E"})"), false, std::nullopt},
        {"nulls are absent", answer(200, R"({"type":null,"title":"T","extract":"E","content_urls":null})"), true, std::nullopt},
        {"no desktop page", answer(200, R"({"title":"T","extract":"E","content_urls":{"mobile":{"page":"https://m.example/"}}})"), true, std::nullopt},
        {"page is no URL", answer(200, R"({"title":"T","extract":"E","content_urls":{"desktop":{"page":"not a url"}}})"), true, std::nullopt},
        {"wrong type", answer(200, R"({"title":5,"extract":"E"})"), false, std::nullopt},
        {"wrong nested type", answer(200, R"({"title":"T","extract":"E","content_urls":{"desktop":"x"}})"), false, std::nullopt},
        {"not an object", answer(200, R"(["T","E"])"), false, std::nullopt},
        {"not JSON", answer(200, "<html>"), false, std::nullopt},
        {"201 is not 200", {201, R"({"title":"T","extract":"E"})", {}, false}, false, std::nullopt},
        {"missing", answer(404, R"({"title":"T","extract":"E"})"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trimmed query "C++ & Rust" first gets underscores for spaces, then the rest is
        // escaped: + becomes %2B and & becomes %26.
        backend.route("/api/rest_v1/page/summary/C%2B%2B_%26_Rust", c.summary);
        auto page = search(" C++ & Rust ");
        EXPECT_EQ(page.knowledgeCard.has_value(), c.card);
        if (page.knowledgeCard) {
            EXPECT_EQ(page.knowledgeCard->sourceURL ? page.knowledgeCard->sourceURL->absoluteString() : "<none>",
                      c.source.value_or("<none>"));
        }
        // A bad summary must not cost any search results.
        EXPECT_EQ(page.results.size(), 4u);
    }

    options.enableInstantAnswer = false;
    // The server still holds the requests of all the rounds above, so the check below is on the
    // increase.
    auto before = backend.requests().size();
    search("C++ & Rust");
    auto requests = backend.requests();
    // One more request, for the HTML page: with instant answers off the summary is not asked for.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, "/html/?q=C%2B%2B%20%26%20Rust");
}

TEST_F(SearchPipeline, TheEmptyQueryAsksNobody)
{
    // Both options are set so that the page must report them as given, although no search is made.
    options.useTorSOCKS5 = true;
    options.enableSTIXScreening = false;
    auto page = search(" \n\t ");
    EXPECT_EQ(page.query, "");
    EXPECT_EQ(page.errorMessage, "Empty search query.");
    EXPECT_EQ(page.elapsedMs, 0);
    EXPECT_TRUE(page.results.empty());
    EXPECT_FALSE(page.knowledgeCard);
    EXPECT_TRUE(page.viaTor);
    EXPECT_FALSE(page.stixScreened);
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(SearchPipeline, ThroughTorEveryRequestTakesTheProxy)
{
    test::MicrosocksProxy tor;
    backend.route("/html/", answer(200, fixture("duckduckgo-html-results.html")));
    backend.route("/api/rest_v1/page/summary/quantum", answer(200, fixture("wikipedia-summary.json")));
    options.useTorSOCKS5 = true;
    // A blank host must fall back to one that reaches the local proxy, since the test sets nothing
    // but the port.
    options.torHost = "  \t";
    options.torPort = tor.port();
    auto page = search("quantum");
    EXPECT_TRUE(page.viaTor);
    EXPECT_EQ(page.results.size(), 4u);
    EXPECT_TRUE(page.knowledgeCard);
    // The HTML page and the summary; the HTML stage gave results, so no fallback ran.
    EXPECT_EQ(backend.requests().size(), 2u);
    // The services have arrived at the proxy if its log names the frontend's port.
    EXPECT_NE(tor.log().find(std::to_string(services->port())), std::string::npos) << tor.log();
}

// The summary runs too (instant answers are on), so nothing at all may reach the services.
TEST_F(SearchPipeline, ADeadTorProxyMeansNoDirectRequest)
{
    // Both routes would answer, so a request that went round the dead proxy would bring results
    // and be recorded.
    backend.route("/html/", answer(200, fixture("duckduckgo-html-results.html")));
    backend.route("/w/api.php", answer(200, fixture("wikipedia-opensearch.json")));
    options.useTorSOCKS5 = true;
    // The zero is written as a uint16_t because all the elements of the braced list must have one
    // type.
    for (std::uint16_t port : {test::closedLoopbackPort(), std::uint16_t{0}}) {
        SCOPED_TRACE(port);
        options.torPort = port;
        auto page = search("quantum");
        ASSERT_TRUE(page.errorMessage);
        // The proxy's port (1 for 0) is the one that refused.
        auto proxyPort = "port " + std::to_string(port == 0 ? 1 : port) + " ";
        EXPECT_NE(page.errorMessage->find(proxyPort), std::string::npos) << *page.errorMessage;
        EXPECT_TRUE(page.results.empty());
        EXPECT_FALSE(page.knowledgeCard);
    }
    // Checked after both ports, so it covers the two searches together.
    EXPECT_TRUE(backend.requests().empty());
}

// The caller's path wins over the Tor switch: through an HTTP proxy every request is a CONNECT
// with the proxy's credential, and the page is not marked as via Tor.
TEST_F(SearchPipeline, ThroughAnHttpProxyPathEveryRequestIsAConnect)
{
    test::RecordingProxy proxy(test::RecordingProxy::Protocol::httpConnect, services->port());
    backend.route("/html/", answer(200, fixture("duckduckgo-html-results.html")));
    backend.route("/api/rest_v1/page/summary/quantum", answer(200, fixture("wikipedia-summary.json")));
    options.useTorSOCKS5 = true;
    // Nothing listens on the Tor port, so the search could not succeed if the Tor switch won over
    // the path.
    options.torPort = test::closedLoopbackPort();
    const std::string password = "tunnel-pass";
    // The password goes in as bytes with an explicit length, which leaves out the terminating
    // zero.
    options.networkPath = NetworkPath::httpProxy(
        "127.0.0.1", proxy.port(), "sorvanite",
        SecureBytes(ByteView(reinterpret_cast<const std::uint8_t*>(password.data()), password.size())));
    auto page = search("quantum");
    EXPECT_FALSE(page.viaTor);
    EXPECT_EQ(page.results.size(), 4u);
    EXPECT_TRUE(page.knowledgeCard);
    EXPECT_EQ(backend.requests().size(), 2u);
    auto entries = proxy.entries();
    // One CONNECT for each of the two requests the server saw, so neither reached it without the
    // proxy.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        // The target is the service's host and port; the path inside the tunnel is not part of it.
        EXPECT_EQ(entry.target, services->hostAndPort());
        EXPECT_TRUE(entry.proxyAuthorization.starts_with("Basic ")) << entry.proxyAuthorization;
    }
}

TEST_F(SearchPipeline, ABlockedPathSendsNothingAndThePageSaysWhy)
{
    // The route would answer, so the empty page comes from the block and not from a lack of
    // content.
    backend.route("/html/", answer(200, fixture("duckduckgo-html-results.html")));
    options.networkPath = NetworkPath::blocked();
    auto page = search("quantum");
    // The block's own message stands alone, without the fallback suffix, as OpenSearch is blocked
    // too.
    EXPECT_EQ(page.errorMessage, std::string(networkBlockedMessage));
    EXPECT_TRUE(page.results.empty());
    EXPECT_FALSE(page.knowledgeCard);
    EXPECT_FALSE(page.viaTor);
    EXPECT_TRUE(backend.requests().empty());
    // The reason must also reach the reader, so the rendered page has to contain these words and
    // not just the errorMessage field.
    EXPECT_NE(renderResultsHTML(page, std::nullopt, std::nullopt, AnonymousSearchProvider::hxAnon,
                                AppTheme::quantumCyanViolet)
                  .find("kill switch"),
              std::string::npos);
}

} // namespace
} // namespace sorvanite
