/*
 * Follows an in-app search from the typed text to the page with results. InAppSearch::begin()
 * makes a placeholder page and a request, InAppSearchFlow runs the request, and the result reaches
 * the tab only if the tab's generation is still the one the search started with. The flow tests
 * search a loopback server behind TLS and drain the executor themselves, so they can change the
 * tab between two steps. They count the flow's checks of the generation to know how far it has
 * come.
 */
#include "PageInspection.h"
#include "base/QueuedMainExecutor.h"
#include "engine/pages/InAppSearch.h"
#include "engine/pages/InAppSearchFlow.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/MicrosocksProxy.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestPaths.h"
#include "support/TestUrl.h"
#include "threat/SpywareIoCEngine.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::PageInspection;

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// No such folder exists, so pages made with it have no images and the tests do not depend on
// installed files.
PageResources missingResources()
{
    return PageResources::inFolder("/nonexistent-sorvanite-resources");
}

TEST(InAppSearch, BlankQueriesShowTheStartPage)
{
    // The last query is an em space in UTF-8, so the trimming must know Unicode spaces and not
    // just ASCII ones.
    for (const char* query : {"", "   ", "\n\t ", "\xE2\x80\x83"}) {
        SCOPED_TRACE(query);
        EXPECT_FALSE(InAppSearch::begin(query, AppSettings::defaults(), false, AnonymousSearchProvider::hxAnon,
                                        missingResources()));
    }
}

TEST(InAppSearch, PlaceholderAndTabStateOfATrimmedQuery)
{
    auto settings = AppSettings::defaults();
    settings.theme = AppTheme::midnightAmber;
    // Two of the switches are off and one is on, so an option filled from the wrong setting can
    // show up in the request below.
    settings.stripTrackingParams = false;
    settings.showWikipediaInstantAnswer = false;
    settings.prescreenSearchResultsWithSTIX = true;
    settings.showStartPageLogo = false; // the search shows the logo anyway
    settings.backgroundStyle = BackgroundStyle::solidObsidian;
    test::TemporaryDirectory folder;
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before begin() looks for it.
    std::ofstream(folder.path() / "logo-startpage.png", std::ios::binary) << "logo";
    auto start = InAppSearch::begin("  <b>\"fish\" & 'chips'</b>\n", settings, false, AnonymousSearchProvider::brave,
                                    PageResources::inFolder(folder.path()));
    ASSERT_TRUE(start);
    // Only the outer spaces and the line break go; the spaces inside the query stay.
    const std::string query = "<b>\"fish\" & 'chips'</b>";

    const auto& page = start->placeholder;
    EXPECT_EQ(page.isStartPage, false);
    EXPECT_EQ(page.isBlankPage, false);
    // The outer optional says that the page sets the field, and the inner one holds the query.
    EXPECT_EQ(page.lastSearchQuery, std::optional<std::optional<std::string>>(query));
    EXPECT_EQ(page.shownAddress, query);
    EXPECT_FALSE(page.clearsLatestTLSResult);
    EXPECT_EQ(page.title, "Search: " + query);
    EXPECT_EQ(page.securityState, SecurityState::neutral);
    EXPECT_EQ(page.tlsStatusText, "Anonymous Search (Zero Cookies / STIX 2.1)\xE2\x80\xA6");
    // The page adds the curly quotes and the ellipsis itself, as UTF-8. The user's own double
    // quotes become entities, and the single quotes stay.
    EXPECT_TRUE(contains(page.html, "Searching anonymously for \xE2\x80\x9C&lt;b&gt;&quot;fish&quot; &amp; "
                                    "'chips'&lt;/b&gt;\xE2\x80\x9D\xE2\x80\xA6"));
    // The colour is looked up from the theme, so the test holds even if the theme's accent
    // changes.
    EXPECT_TRUE(contains(page.html, ".pulse { font-size:16px; color:" + std::string(primaryAccentHex(settings.theme))));
    auto read = PageInspection::of(page.html);
    EXPECT_EQ(read.scripts, 0);
    EXPECT_TRUE(read.links.empty());
    EXPECT_TRUE(contains(read.text, "Searching anonymously for \xE2\x80\x9C" + query + "\xE2\x80\x9D\xE2\x80\xA6"));
    EXPECT_TRUE(contains(read.text, "Cookie-free ephemeral proxy + STIX 2.1 pre-screen"));

    const auto& request = start->request;
    // The request carries the trimmed query unescaped; escaping belongs to the HTML alone and
    // would change what is searched for.
    EXPECT_EQ(request.query, query);
    EXPECT_FALSE(request.options.useTorSOCKS5);
    EXPECT_FALSE(request.options.stripTrackerParams);
    EXPECT_FALSE(request.options.enableInstantAnswer);
    EXPECT_TRUE(request.options.enableSTIXScreening);
    EXPECT_EQ(request.provider, AnonymousSearchProvider::brave);
    EXPECT_EQ(request.theme, AppTheme::midnightAmber);
    // The file's four bytes, "logo", in Base64.
    EXPECT_EQ(request.logoDataURI, "data:image/png;base64,bG9nbw==");
    // A solid background has no image to embed.
    EXPECT_EQ(request.backgroundDataURI, std::nullopt);
}

TEST(InAppSearch, TorSearchNamesItsEndpoint)
{
    auto settings = AppSettings::defaults();
    settings.torHost = "127.0.0.1";
    settings.torPort = 9050;
    auto start = InAppSearch::begin("onion", settings, true, AnonymousSearchProvider::hxAnon, missingResources());
    ASSERT_TRUE(start);
    // The host and port come from the settings, so the badge names the endpoint that the request
    // uses.
    EXPECT_EQ(start->placeholder.tlsStatusText, "Anonymous Search via Tor (127.0.0.1:9050)\xE2\x80\xA6");
    EXPECT_TRUE(contains(start->placeholder.html, "<p>Routing via Tor SOCKS5</p>"));
    EXPECT_TRUE(start->request.options.useTorSOCKS5);
    EXPECT_EQ(start->request.options.torHost, "127.0.0.1");
    EXPECT_EQ(start->request.options.torPort, 9050);
    EXPECT_EQ(start->request.logoDataURI, std::nullopt);
}

TEST(InAppSearch, ResultsPageCountsResults)
{
    InAppSearchRequest request;
    request.query = "x";
    AnonymousSearchPage page;
    page.query = "x";
    // The failure does not reach the badge, which just counts the results: none here.
    page.errorMessage = "Network down";
    auto results = InAppSearch::resultsPage(page, request);
    EXPECT_EQ(results.tlsStatusText, "Hx Anon Search \xC2\xB7 0 results");
    // The results page leaves these fields unset, so the tab keeps the title and query that the
    // placeholder gave it.
    EXPECT_FALSE(results.title || results.isStartPage || results.lastSearchQuery || results.shownAddress);
    page.viaTor = true;
    for (int i = 0; i < 3; ++i)
        page.results.push_back({Uuid::random(), "Result", test::parsedUrl("https://a.example/"), "a.example", "", 0, {}});
    // The error message is still set, yet the badge counts the three results and now names Tor.
    EXPECT_EQ(InAppSearch::resultsPage(page, request).tlsStatusText, "Hx Anon Search via Tor \xC2\xB7 3 results");
}

// The search services are one loopback server behind TLS, trusted through SSL_CERT_FILE, that
// answers DuckDuckGo's results page with four results.
class InAppSearchFlowTest : public ::testing::Test {
protected:
    static LoopbackHttpServer::Response resultsFixture()
    {
        // If the file cannot be opened, the body is empty and the tests that expect four results
        // fail.
        std::ifstream file(test::testDataDirectory() / "search" / "duckduckgo-html-results.html", std::ios::binary);
        std::ostringstream fixture;
        fixture << file.rdbuf();
        return {200, fixture.str(), {{"Content-Type", "text/html; charset=utf-8"}}, false};
    }

    void SetUp() override { backend.route("/html/", resultsFixture()); }

    InAppSearchRequest request(std::string_view query, const AppSettings& settings, bool torEnabled) const
    {
        // Each service points to the same TLS front end, so no search leaves the machine.
        SearchServiceHosts hosts;
        hosts.duckDuckGoHTML = services.hostAndPort();
        hosts.duckDuckGoLite = services.hostAndPort();
        hosts.wikipedia = services.hostAndPort();
        auto start = InAppSearch::begin(query, settings, torEnabled, AnonymousSearchProvider::hxAnon, missingResources(),
                                        hosts);
        EXPECT_TRUE(start);
        InAppSearchRequest request = start->request;
        // The instant answer would be a request of its own, and the tests count the requests that
        // reach the server.
        request.options.enableInstantAnswer = false;
        return request;
    }

    // The tab as the flow sees it: its generation, or none once it is closed. Counts the checks.
    InAppSearchFlow::CurrentGeneration tab()
    {
        return [this]() -> std::optional<std::uint64_t> {
            // The flow asks once before it searches and once before it delivers. The tests wait on
            // this count, so a further check in the flow would upset them.
            ++checks;
            return tabGeneration;
        };
    }

    InAppSearchFlow::Delivery collect()
    {
        return [this](InternalPage page) { delivered.push_back(std::move(page)); };
    }

    // The order of these members matters: each is built from those above it. The certificates must
    // exist before the variable names their file, and the server needs its port before the front
    // end forwards to it. The flow comes last and so is destroyed first, before what it uses.
    test::TestCertificateAuthority authority;
    test::ScopedEnvironmentVariable trust{"SSL_CERT_FILE", authority.caFile().string()};
    LoopbackHttpServer backend;
    test::LoopbackTlsFrontend services{backend.port(), authority.serverCertificateFile(), authority.serverKeyFile()};
    std::shared_ptr<QueuedMainExecutor> executor = std::make_shared<QueuedMainExecutor>();
    std::shared_ptr<SpywareIoCEngine> spywareEngine = std::make_shared<SpywareIoCEngine>();
    // The same number that the tests pass to start(), so the tab counts as unmoved until a test
    // changes it.
    std::optional<std::uint64_t> tabGeneration = 7;
    int checks = 0;
    std::vector<InternalPage> delivered;
    InAppSearchFlow flow{executor, spywareEngine};
};

TEST_F(InAppSearchFlowTest, ResultsReachTheTabOnTheMainExecutor)
{
    flow.start(request("  quantum computing ", AppSettings::defaults(), false), 7, tab(), collect());
    EXPECT_EQ(checks, 0); // nothing runs inside start()
    // The second check comes right before the delivery, so the page is expected as soon as that
    // check is counted. The two minutes are only a limit for slow machines.
    ASSERT_TRUE(executor->drainUntil([&] { return checks == 2; }, 120s));
    EXPECT_EQ(executor->drainingThread(), std::this_thread::get_id());
    ASSERT_EQ(delivered.size(), 1u);
    const auto& page = delivered[0];
    EXPECT_EQ(page.tlsStatusText, "Hx Anon Search \xC2\xB7 4 results");
    // The title in the server's answer holds an ampersand, which must be escaped again in the
    // page.
    EXPECT_TRUE(contains(page.html, "Quantum Computing &amp; You"));
    EXPECT_FALSE(page.title || page.isStartPage || page.lastSearchQuery || page.shownAddress);
    ASSERT_EQ(backend.requests().size(), 1u);
    // The outer spaces are gone, and the inner one is sent as %20.
    EXPECT_EQ(backend.requests()[0].target, "/html/?q=quantum%20computing");
}

TEST_F(InAppSearchFlowTest, ALateResultIsDroppedWhenTheTabMovedOn)
{
    flow.start(request("quantum", AppSettings::defaults(), false), 7, tab(), collect());
    // The first check runs in the start task and lets the search go.
    ASSERT_TRUE(executor->drainUntil([&] { return checks == 1; }, 120s));
    // Changed between the two checks: the first saw 7 and let the search go, the second sees 8 and
    // drops the page.
    tabGeneration = 8; // the tab loaded something else meanwhile
    ASSERT_TRUE(executor->drainUntil([&] { return checks == 2; }, 120s));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(backend.requests().size(), 1u); // the search itself did run
}

TEST_F(InAppSearchFlowTest, NoSearchForATabThatIsGoneOrMovedOnBeforeItStarts)
{
    // The first value is a closed tab, the second a tab that has moved on to generation 9.
    for (std::optional<std::uint64_t> generation : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(9)}) {
        tabGeneration = generation;
        checks = 0;
        flow.start(request("quantum", AppSettings::defaults(), false), 7, tab(), collect());
        // No waiting is needed: the first check ends the flow, so one drain runs all there is.
        executor->drain();
        EXPECT_EQ(checks, 1);
    }
    // Nothing is left queued, so no later step could still search or deliver.
    EXPECT_EQ(executor->pendingCount(), 0u);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(InAppSearchFlowTest, ATabClosedDuringTheSearchGetsNothing)
{
    flow.start(request("quantum", AppSettings::defaults(), false), 7, tab(), collect());
    ASSERT_TRUE(executor->drainUntil([&] { return checks == 1; }, 120s));
    // An empty generation means that the tab is closed, and it must stop the delivery just as a
    // different number does.
    tabGeneration.reset();
    ASSERT_TRUE(executor->drainUntil([&] { return checks == 2; }, 120s));
    EXPECT_TRUE(delivered.empty());
}

TEST_F(InAppSearchFlowTest, TorOnSearchesThroughTheProxyOnly)
{
    test::MicrosocksProxy tor;
    auto settings = AppSettings::defaults();
    settings.torHost = "127.0.0.1";
    settings.torPort = tor.port();
    flow.start(request("quantum", settings, true), 7, tab(), collect());
    ASSERT_TRUE(executor->drainUntil([&] { return checks == 2; }, 120s));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].tlsStatusText, "Hx Anon Search via Tor \xC2\xB7 4 results");
    // The proxy's log names the port of the TLS front end, which shows that the search went
    // through the proxy and not past it.
    EXPECT_NE(tor.log().find(std::to_string(services.port())), std::string::npos) << tor.log();

    // Tor on with nothing listening: no direct request, an empty page through "Tor".
    std::size_t before = backend.requests().size();
    // Nothing listens on this port, so the proxy cannot be reached although the search server
    // still could be.
    settings.torPort = test::closedLoopbackPort();
    // Counted from zero again, or the wait below would be over before the second search began.
    checks = 0;
    flow.start(request("quantum", settings, true), 7, tab(), collect());
    ASSERT_TRUE(executor->drainUntil([&] { return checks == 2; }, 120s));
    // The list still holds the first page, so the new one is at index 1.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].tlsStatusText, "Hx Anon Search via Tor \xC2\xB7 0 results");
    // An unchanged count proves that the flow did not fall back to a direct connection.
    EXPECT_EQ(backend.requests().size(), before);
}

} // namespace
} // namespace sorvanite
