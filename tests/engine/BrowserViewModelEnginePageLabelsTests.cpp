#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScriptedTcpServer.h"
#include "threat/SpywareIoC.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {


// A search service that holds every connection until it is let go, then closes it: searches to
// it are slow until then, and fail at once after.
struct HeldSearchService {
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    ScriptedTcpServer server{[released = released](ScriptedTcpServer::Connection& connection) {
        while (!released->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connection.reset();
    }};

    SearchServiceHosts hosts() const { return searchHostsAt(server.port()); }
};

// An engine whose in-app searches ask `hosts`, and whose pages are loaded as asked (no upgrade).
std::shared_ptr<BrowserViewModel> makeEngineAsking(const SearchServiceHosts& hosts)
{
    gtk_init();
    auto environment = testEngineEnvironment();
    environment.searchHosts = hosts;
    auto engine = BrowserViewModel::create(std::move(environment));
    engine->httpsOnlyEnabled.set(false);
    return engine;
}

// The tab shows the error page of `failing`, and is named after that address alone.
void expectNamedAfterFailedAddress(const BrowserViewModel& engine, const BrowserTab& tab, const std::string& failing)
{
    EXPECT_FALSE(tab.isStartPage.get()) << describe(engine, tab);
    EXPECT_EQ(tab.lastSearchQuery.get(), std::nullopt) << describe(engine, tab);
    EXPECT_EQ(tab.urlString.get(), failing) << describe(engine, tab);
    EXPECT_EQ(engine.addressText.get(), failing) << describe(engine, tab);
}

// Waits until a search run by an engine of its own, against the same services, after every
// earlier one has shown its results: by then the earlier searches, which fail as fast, have ended
// too, and what they delivered has been applied.
void waitForEarlierSearches(BrowserViewModel& engine, const SearchServiceHosts& hosts)
{
    auto witnessEngine = makeEngineAsking(hosts);
    auto witness = witnessEngine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*witness); }));
    witnessEngine->navigate("witness query");
    ASSERT_TRUE(runUntil([&] {
        return witness->lastSearchQuery.get() == "witness query"
            && witness->tlsStatusText.get().starts_with("Hx Anon Search") && loadEnded(*witness);
    }));
    flushMainLoop(*witnessEngine);
    flushMainLoop(engine);
}

} // namespace

// The number of stops a page titled "attacker page <n>" says it made.
int stopsMade(const BrowserTab& tab)
{
    std::string title = viewTitle(tab);
    auto mark = title.rfind(' ');
    return title.starts_with("attacker page") && mark != std::string::npos ? std::atoi(title.c_str() + mark + 1) : -1;
}

// A page that stops every load it can (its own window.stop() every 5 ms) while the user goes
// Home, over and over: the tab is named after the start page only once the start page shows. A
// start page the page keeps off leaves the tab on the page's labels, and Stop on them.
TEST(EnginePageLabelsTest, APageThatStopsLoadsNeverShowsUnderTheStartPagesLabels)
{
    LoopbackHttpServer server;
    const std::string stopper = server.baseURL() + "/stopper";
    server.route("/stopper", htmlPage("<title>attacker page</title><p>attacker content</p><script>let n = 0;"
                                      "setInterval(() => { window.stop(); document.title = 'attacker page ' + ++n; }, 5)"
                                      "</script>"));
    auto engine = makeTestEngine();
    engine->httpsOnlyEnabled.set(false);
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        engine->navigate(stopper);
        ASSERT_TRUE(runUntil([&] { return stopsMade(*tab) > 0 && tab->title.get().starts_with("attacker page"); }))
            << describe(*engine, *tab);
        engine->goHome();
        bool posed = false;
        // Until the start page shows, or for three seconds.
        watchFor(std::chrono::seconds(3), [&] {
            bool labelledAsStartPage = tab->isStartPage.get() || tab->title.get() == "Start Page"
                || tab->tlsStatusText.get() == startPageStatus;
            if (labelledAsStartPage && viewTitle(*tab).starts_with("attacker page"))
                posed = true;
            return posed || showsStartPage(*engine, *tab);
        });
        EXPECT_FALSE(posed) << describe(*engine, *tab);
        // The start page came: the tab is named after it, and it finishes loading.
        if (tab->showsEnginePage()) {
            EXPECT_TRUE(tab->isStartPage.get()) << describe(*engine, *tab);
            EXPECT_EQ(tab->tlsStatusText.get(), startPageStatus) << describe(*engine, *tab);
            ASSERT_TRUE(runUntil([&] { return showsStartPage(*engine, *tab); })) << describe(*engine, *tab);
            EXPECT_EQ(shownText(*tab).find("attacker content"), std::string::npos);
            continue;
        }
        EXPECT_TRUE(tab->title.get().starts_with("attacker page")) << describe(*engine, *tab);
        EXPECT_FALSE(tab->isStartPage.get()) << describe(*engine, *tab);
        EXPECT_NE(tab->tlsStatusText.get(), startPageStatus) << describe(*engine, *tab);
        EXPECT_EQ(engine->addressText.get(), stopper) << describe(*engine, *tab);
        engine->reloadOrStop();
        // Nothing on its way any more, named as its document names itself.
        ASSERT_TRUE(runUntil([&] {
            return !tab->isEnginePageOnItsWay() && stopsMade(*tab) > 0 && tab->title.get() == viewTitle(*tab);
        })) << describe(*engine, *tab);
        flushMainLoop(*engine);
        EXPECT_FALSE(tab->isStartPage.get()) << describe(*engine, *tab);
        EXPECT_EQ(engine->addressText.get(), stopper) << describe(*engine, *tab);
        if (posed)
            break;
    }
}

// Home, then at once a typed address that never answers, then Stop: the tab stands for the page
// the web view still shows, not for the start page that never came nor the address given up.
TEST(EnginePageLabelsTest, HomeThenATypedAddressThenStopLeavesTheTabOnThePageShown)
{
    LoopbackHttpServer server;
    const std::string own = server.baseURL() + "/own";
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p>"));
    server.route("/slow", LoopbackHttpServer::Response{200, "", {}, true});
    auto engine = makeTestEngine();
    engine->httpsOnlyEnabled.set(false);
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    showPage(*engine, *tab, own, "Own page");

    engine->goHome();
    engine->navigate(server.baseURL() + "/slow");
    ASSERT_TRUE(runUntil([&] { return server.wasRequested("/slow"); }));
    engine->reloadOrStop();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << describe(*engine, *tab);
    flushMainLoop(*engine);
    expectShowsWebPage(*engine, *tab, own, "Own page", "own content");
    EXPECT_FALSE(tab->isLoading.get()) << describe(*engine, *tab) << " | holds navigation: " << tab->holdsNavigation();
}

// A search, then at once a typed address that becomes a download or answers without content: the
// typed load is carried out, the search's results never replace it, and the tab stands for the
// page the web view still shows.
TEST(SearchPageLabelsTest, ATypedLoadRightAfterASearchIsNotReplacedByItsResults)
{
    struct Row {
        std::string name;
        std::string path;
        bool downloads = false;
    };
    const std::vector<Row> rows = {
        {"a download", "/report.bin", true},
        {"an answer without content", "/nocontent", false},
    };
    LoopbackHttpServer server;
    const std::string own = server.baseURL() + "/own";
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p>"));
    server.route("/report.bin", htmlPage("bytes", {{"Content-Disposition", "attachment; filename=report.bin"}}));
    server.route("/nocontent", LoopbackHttpServer::Response{204, "", {}});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        showPage(*engine, *tab, own, "Own page");
        std::size_t requestsBefore = server.requestCount(row.path);

        // Every search service is on a closed port: the results come at once.
        engine->navigate("lattice");
        engine->navigate(server.baseURL() + row.path);
        if (row.downloads)
            ASSERT_TRUE(runUntil([&] { return engine->ephemeralDownloads.get().size() == 1; })) << describe(*engine, *tab);
        else
            ASSERT_TRUE(runUntil([&] { return server.requestCount(row.path) > requestsBefore; })) << describe(*engine, *tab);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << describe(*engine, *tab);
        waitForEarlierSearches(*engine, loopbackSearchHosts());
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << describe(*engine, *tab);
        expectShowsWebPage(*engine, *tab, own, "Own page", "own content");
    }
}

// A search whose results come late, then a typed address that is slow to answer: the late results
// never replace the typed load, which stays the tab's only load on its way.
TEST(SearchPageLabelsTest, LateSearchResultsNeverReplaceALaterTypedLoad)
{
    HeldSearchService search;
    LoopbackHttpServer server;
    const std::string own = server.baseURL() + "/own";
    const std::string slow = server.baseURL() + "/slow";
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p>"));
    server.route("/slow", LoopbackHttpServer::Response{200, "", {}, true});
    auto engine = makeEngineAsking(search.hosts());
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    showPage(*engine, *tab, own, "Own page");

    engine->navigate("slow lattice");
    ASSERT_TRUE(runUntil([&] { return search.server.acceptedCount() > 0; })) << describe(*engine, *tab);
    ASSERT_NE(tab->tlsStatusText.get().find("Hx Anon Search"), 0u) << describe(*engine, *tab);
    engine->navigate(slow);
    ASSERT_TRUE(runUntil([&] { return server.wasRequested("/slow"); })) << describe(*engine, *tab);
    search.released->store(true);
    waitForEarlierSearches(*engine, search.hosts());

    // No results page, neither in the web view nor in the tab's labels.
    EXPECT_EQ(viewTitle(*tab).find("Sorvanite Anonymous Search"), std::string::npos) << describe(*engine, *tab);
    EXPECT_FALSE(tab->isEnginePageOnItsWay()) << describe(*engine, *tab);
    EXPECT_NE(tab->tlsStatusText.get().find("Hx Anon Search"), 0u) << describe(*engine, *tab);
    EXPECT_EQ(tab->lastSearchQuery.get(), std::nullopt) << describe(*engine, *tab);
    EXPECT_EQ(server.requestCount("/slow"), 1u)
        << describeWithRequests(*engine, *tab, server)
        << " | waits for a start run out: " << tab->heldNavigationStartWaitsRunOut();
    // Stopped, the tab stands for the page it still shows: the search's, if it came, or the one
    // before.
    engine->reloadOrStop();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << describe(*engine, *tab);
    flushMainLoop(*engine);
    if (shownText(*tab).find("Searching anonymously") != std::string::npos) {
        EXPECT_TRUE(tab->showsEnginePage()) << describe(*engine, *tab);
        EXPECT_EQ(tab->lastSearchQuery.get(), "slow lattice") << describe(*engine, *tab);
        EXPECT_EQ(engine->addressText.get(), "slow lattice") << describe(*engine, *tab);
    } else {
        expectShowsWebPage(*engine, *tab, own, "Own page", "own content");
    }
}

// Home or a search, then at once a typed address whose server drops the connection: the error
// page is named after the failed address alone, nothing of the page it replaced on the way.
TEST(EnginePageLabelsTest, AnErrorPageKeepsNothingOfTheEnginePageItsLoadReplaced)
{
    enum class First { home, search };
    const std::vector<std::pair<std::string, First>> rows = {{"Home", First::home}, {"a search", First::search}};
    ScriptedTcpServer dropper([](ScriptedTcpServer::Connection& connection) { connection.reset(); });
    const std::string failing = "http://127.0.0.1:" + std::to_string(dropper.port()) + "/gone";
    LoopbackHttpServer server;
    const std::string own = server.baseURL() + "/own";
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p>"));
    for (const auto& [name, first] : rows) {
        SCOPED_TRACE(name);
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        showPage(*engine, *tab, own, "Own page");
        if (first == First::home)
            engine->goHome();
        else
            engine->navigate("lattice");
        engine->navigate(failing);
        ASSERT_TRUE(runUntil([&] { return dropper.acceptedCount() > 0; })) << describe(*engine, *tab);
        ASSERT_TRUE(runUntil([&] { return tab->showsEnginePage() && loadEnded(*tab) && tab->title.get() != "Own page"; }))
            << describe(*engine, *tab);
        flushMainLoop(*engine);
        expectNamedAfterFailedAddress(*engine, *tab, failing);
    }
}

// Home or a search (its service holds the request), and at once the page goes to another page of
// its own, which later goes to an address whose server drops the connection: the error page is
// named after the failed address alone, nothing of the engine page that never came.
TEST(EnginePageLabelsTest, AnEnginePageThatNeverCameLeavesNothingToALaterOne)
{
    enum class First { home, search };
    const std::vector<std::pair<std::string, First>> rows = {{"Home", First::home}, {"a search", First::search}};
    HeldSearchService search;
    ScriptedTcpServer dropper([](ScriptedTcpServer::Connection& connection) { connection.reset(); });
    const std::string failing = "http://127.0.0.1:" + std::to_string(dropper.port()) + "/gone";
    LoopbackHttpServer server;
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p>"));
    server.route("/next", htmlPage("<title>Next page</title><p>next content</p>"));
    for (const auto& [name, first] : rows) {
        SCOPED_TRACE(name);
        auto engine = makeEngineAsking(search.hosts());
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        showPage(*engine, *tab, server.baseURL() + "/own", "Own page");
        if (first == First::home)
            engine->goHome();
        else
            engine->navigate("secret query");
        evaluateJavaScript(tab->webView(), "location.href = '/next'; 'ok'");
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && (viewTitle(*tab) == "Next page" || tab->showsEnginePage()); }))
            << describe(*engine, *tab);
        flushMainLoop(*engine);
        // The engine page came first: the page's navigation never ran.
        if (viewTitle(*tab) != "Next page")
            continue;
        evaluateJavaScript(tab->webView(), "location.href = '" + failing + "'; 'ok'");
        ASSERT_TRUE(runUntil([&] { return tab->showsEnginePage() && loadEnded(*tab) && tab->title.get() != "Next page"; }))
            << describe(*engine, *tab);
        flushMainLoop(*engine);
        expectNamedAfterFailedAddress(*engine, *tab, failing);
    }
    search.released->store(true);
}

// A search stopped at once: its results, when they come, do not replace the page shown.
TEST(SearchPageLabelsTest, AStoppedSearchsResultsNeverCome)
{
    HeldSearchService search;
    LoopbackHttpServer server;
    const std::string own = server.baseURL() + "/own";
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p>"));
    auto engine = makeEngineAsking(search.hosts());
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    showPage(*engine, *tab, own, "Own page");

    engine->navigate("late lattice");
    engine->reloadOrStop();
    ASSERT_TRUE(runUntil([&] { return search.server.acceptedCount() > 0 || loadEnded(*tab); }));
    search.released->store(true);
    waitForEarlierSearches(*engine, search.hosts());
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << describe(*engine, *tab);
    flushMainLoop(*engine);
    EXPECT_EQ(viewTitle(*tab).find("Sorvanite Anonymous Search"), std::string::npos) << describe(*engine, *tab);
    expectShowsWebPage(*engine, *tab, own, "Own page", "own content");
}

namespace {

// Sends `script` to the page without running the main loop: it runs in the page right after what
// the engine has just asked the web view for.
void runInPageNow(const BrowserTab& tab, const std::string& script)
{
    webkit_web_view_evaluate_javascript(tab.webView(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

bool showsSearchResults(const BrowserTab& tab)
{
    return viewTitle(tab).find("Sorvanite Anonymous Search") != std::string::npos;
}

// The tab is named after the search for `query`.
void expectNamedAfterSearch(const BrowserViewModel& engine, const BrowserTab& tab, const std::string& query)
{
    EXPECT_EQ(tab.title.get(), "Search: " + query) << describe(engine, tab);
    EXPECT_EQ(tab.lastSearchQuery.get(), query) << describe(engine, tab);
    EXPECT_EQ(tab.urlString.get(), query) << describe(engine, tab);
    EXPECT_EQ(engine.addressText.get(), query) << describe(engine, tab);
    EXPECT_FALSE(tab.isStartPage.get()) << describe(engine, tab);
}

} // namespace

// The user searches (its service holds the request) and at that moment the page cancels the
// placeholder: a step within its document, a 204, a download. The results that come later are
// shown as the search's, whatever became of the placeholder.
TEST(SearchPageLabelsTest, ASearchsResultsAreNamedAfterItWhenThePageCancelledItsPlaceholder)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a step within the document", "location.hash = '#moved'"},
        {"a 204", "location.href = '/nocontent'"},
        {"a download", "location.href = '/report.bin'"},
    };
    LoopbackHttpServer server;
    const std::string own = server.baseURL() + "/own";
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p>"));
    server.route("/nocontent", LoopbackHttpServer::Response{204, "", {}});
    server.route("/report.bin", htmlPage("bytes", {{"Content-Disposition", "attachment; filename=report.bin"}}));
    const std::string query = "held lattice";
    for (const auto& [name, script] : rows) {
        SCOPED_TRACE(name);
        HeldSearchService search;
        auto engine = makeEngineAsking(search.hosts());
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        showPage(*engine, *tab, own, "Own page");
        engine->navigate(query);
        runInPageNow(*tab, script);
        ASSERT_TRUE(runUntil([&] { return search.server.acceptedCount() > 0; })) << describe(*engine, *tab);
        search.released->store(true);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && showsSearchResults(*tab); })) << describe(*engine, *tab);
        flushMainLoop(*engine);
        expectNamedAfterSearch(*engine, *tab, query);
    }
}

// The user searches and at that moment the page (in a frame or its main frame) goes to a host the
// spyware feed flags: the block page that follows the search's placeholder is no search, and the
// tab is not named after the query.
TEST(SearchPageLabelsTest, ABlockPageRightAfterASearchsPlaceholderIsNotNamedAfterTheSearch)
{
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    const std::string own = server.baseURL() + "/own";
    const std::string flagged = other.baseURL() + "/flagged";
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p><iframe id=\"f\"></iframe>"));
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a frame", "document.getElementById('f').src = '" + flagged + "'"},
        {"the main frame", "location.href = '" + flagged + "'"},
    };
    const std::string query = "flagged lattice";
    for (const auto& [name, script] : rows) {
        SCOPED_TRACE(name);
        HeldSearchService search;
        auto engine = makeEngineAsking(search.hosts());
        engine->spywareEngine->insert(
            std::vector{SpywareIoC(IoCType::ipv4, "127.0.0.2", "Loopback Campaign", "Test Feed", "A flagged host.")},
            "Test Feed");
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        showPage(*engine, *tab, own, "Own page");
        engine->navigate(query);
        runInPageNow(*tab, script);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->isEnginePageOnItsWay(); })) << describe(*engine, *tab);
        flushMainLoop(*engine);
        EXPECT_EQ(tab->title.get(), "Blocked Spyware IoC") << describe(*engine, *tab);
        EXPECT_EQ(tab->lastSearchQuery.get(), std::nullopt) << describe(*engine, *tab);
        EXPECT_NE(tab->urlString.get(), query) << describe(*engine, *tab);
        EXPECT_NE(engine->addressText.get(), query) << describe(*engine, *tab);
        search.released->store(true);
    }
}

// The user searches; once the placeholder shows, they start typing another address into the
// field. The search's results, coming while they type, must not put the query back over what they
// typed (nothing they typed is submitted, so the results still land).
TEST(SearchPageLabelsTest, LateResultsLeaveTextTypedIntoTheAddressFieldAlone)
{
    HeldSearchService search;
    auto engine = makeEngineAsking(search.hosts());
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    const std::string query = "typed over lattice";
    engine->navigate(query);
    ASSERT_TRUE(runUntil([&] { return search.server.acceptedCount() > 0; })) << describe(*engine, *tab);
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && tab->showsEnginePage() && !tab->isEnginePageOnItsWay(); }))
        << describe(*engine, *tab);
    flushMainLoop(*engine);
    ASSERT_EQ(tab->title.get(), "Search: " + query) << describe(*engine, *tab);
    // The user's half-typed address, as the dock hands it to the model.
    engine->addressText.set("https://half.typ");
    search.released->store(true);
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && tab->tlsStatusText.get().starts_with("Hx Anon Search"); }))
        << describe(*engine, *tab);
    flushMainLoop(*engine);
    EXPECT_EQ(engine->addressText.get(), "https://half.typ") << describe(*engine, *tab);
}
