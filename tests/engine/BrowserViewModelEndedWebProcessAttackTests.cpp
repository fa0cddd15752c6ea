#include "EndedWebProcess.h"
#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScriptedTcpServer.h"
#include "threat/SpywareIoC.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

const std::string endedStatus = webProcessEndedStatus();
// A tab that answers ends one after another waits for a new web process each time.
constexpr std::chrono::seconds severalStarts{180};

void idleFor(int ms)
{
    watchFor(std::chrono::milliseconds(ms), [] { return false; });
}

} // namespace

// Every web process ends as soon as its page commits, while the tab shows one of the browser's own
// pages (an error page, a search's page, Home). The tab must not show error page after error page
// (or Home after Home) for ever: within a few tries it stops, at rest, and says what happened.
TEST(EndedWebProcessLoopAttack, AWebProcessEndingEachTimeAPageCommitsDoesNotLoopForEver)
{
    enum class Start { errorPage, searchPage, home };
    const std::vector<std::pair<std::string, Start>> rows
        = {{"a page, then its error page", Start::errorPage}, {"a search", Start::searchPage}, {"Home", Start::home}};
    LoopbackHttpServer server;
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    for (const auto& [name, start] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/shown", "Shown");
        EndEveryTime ends{WEBKIT_LOAD_COMMITTED};
        gulong handler = endEveryTime(tab->webView(), ends);
        if (start == Start::errorPage)
            webkit_web_view_terminate_web_process(tab->webView());
        else if (start == Start::searchPage)
            engine->navigate("ended every time words");
        else
            engine->goHome();
        bool stopped = runUntil([&] { return tab->gaveUpAfterWebProcessEnds() && loadEnded(*tab) && !tab->holdsNavigation(); }, severalStarts);
        int whenStopped = ends.count;
        // Once stopped, nothing more is loaded of itself.
        idleFor(2000);
        flushMainLoop(*engine);
        ends.on = false;
        g_signal_handler_disconnect(tab->webView(), handler);
        EXPECT_TRUE(stopped) << "never stopped: " << ends.count << " pages committed | " << describe(*engine, *tab);
        EXPECT_LE(whenStopped, 8) << "pages committed (each ending its web process) | " << describe(*engine, *tab);
        EXPECT_EQ(ends.count, whenStopped) << "still committing pages after the tab stopped | " << describe(*engine, *tab);
        EXPECT_TRUE(loadEnded(*tab) && !tab->holdsNavigation()) << describe(*engine, *tab);
        EXPECT_NE(tab->tlsStatusText.get().find("ended unexpectedly"), std::string::npos) << describe(*engine, *tab);
        EXPECT_NE(tab->title.get(), "Shown") << describe(*engine, *tab);
    }
}

// Every new web process ends as soon as a load starts in it, while Home or a search is on its way:
// the tab tries a bounded number of times, then comes to rest, and does not keep the labels of the
// page it was leaving.
TEST(EndedWebProcessLoopAttack, AWebProcessEndingEachTimeHomeOrASearchStartsComesToRest)
{
    enum class Asked { home, search };
    const std::vector<std::pair<std::string, Asked>> rows = {{"Home", Asked::home}, {"a search", Asked::search}};
    LoopbackHttpServer server;
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    for (const auto& [name, asked] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/shown", "Shown");
        EndEveryTime ends{WEBKIT_LOAD_STARTED};
        gulong handler = endEveryTime(tab->webView(), ends);
        if (asked == Asked::home)
            engine->goHome();
        else
            engine->navigate("ended at every start");
        bool rest = runUntil([&] { return tab->gaveUpAfterWebProcessEnds() && loadEnded(*tab) && !tab->holdsNavigation(); }, severalStarts);
        int settled = ends.count;
        // Once stopped, nothing more is loaded of itself.
        idleFor(2000);
        flushMainLoop(*engine);
        ends.on = false;
        g_signal_handler_disconnect(tab->webView(), handler);
        EXPECT_TRUE(rest) << "never at rest | " << ends.count << " starts | " << describe(*engine, *tab);
        EXPECT_EQ(ends.count, settled) << "still starting loads | " << describe(*engine, *tab);
        EXPECT_LE(ends.count, 50) << describe(*engine, *tab);
        EXPECT_NE(tab->title.get(), "Shown") << describe(*engine, *tab);
        EXPECT_NE(tab->urlString.get(), server.baseURL() + "/shown") << describe(*engine, *tab);
        // The tab says something went wrong, or shows a document.
        EXPECT_TRUE(viewShowsADocument(*tab) || tab->tlsStatusText.get().find("ended") != std::string::npos
                    || tab->tlsStatusText.get().starts_with("Navigation failed"))
            << "an empty view that says nothing of the end | " << describe(*engine, *tab);
        flushMainLoop(*engine);
    }
}

// A typed address that gives no page (204, a download), asked from a page whose script never
// yields (its web process is replaced): the tab shows the "No page" error page for the typed
// address, and a download is made once. Asked from a page that yields, the page stays shown.
TEST(EndedWebProcessAttack, NoPageFromABusyPageShowsTheNoPageErrorOnceAndFromAQuietPageNone)
{
    enum class Answer { noContent, download };
    LoopbackHttpServer server;
    server.route("/first", htmlPage("<title>First</title><p>first</p>"));
    server.route("/nocontent", LoopbackHttpServer::Response{204, "", {}});
    server.route("/file.bin", LoopbackHttpServer::Response{200, "data",
                                                           {{"Content-Type", "application/octet-stream"},
                                                            {"Content-Disposition", "attachment; filename=\"a.bin\""}}});
    struct Row {
        std::string name;
        Answer answer;
        bool busy;
    };
    const std::vector<Row> rows = {{"204 from a busy page", Answer::noContent, true},
                                   {"a download from a busy page", Answer::download, true},
                                   {"204 from a quiet page", Answer::noContent, false},
                                   {"a download from a quiet page", Answer::download, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
        std::string path = row.answer == Answer::noContent ? "/nocontent" : "/file.bin";
        std::string typed = server.baseURL() + path;
        std::size_t before = server.requestCount(path);
        std::size_t downloadsBefore = engine->ephemeralDownloads->size();
        if (row.busy) {
            ASSERT_TRUE(makeThePageBusyForever(*tab, server));
        }
        engine->navigate(typed);
        ASSERT_TRUE(runUntil([&] { return server.requestCount(path) > before; }))
            << describeWithRequests(*engine, *tab, server);
        if (row.answer == Answer::download) {
            EXPECT_TRUE(runUntil([&] { return engine->ephemeralDownloads->size() > downloadsBefore; }));
        }
        EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        idleFor(2500);
        flushMainLoop(*engine);
        EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(server.requestCount(path), before + 1) << describeWithRequests(*engine, *tab, server);
        if (row.answer == Answer::download) {
            EXPECT_EQ(engine->ephemeralDownloads->size(), downloadsBefore + 1) << describeWithRequests(*engine, *tab, server);
        }
        if (row.busy) {
            EXPECT_TRUE(tab->showsEnginePage()) << describeWithRequests(*engine, *tab, server);
            EXPECT_NE(tab->tlsStatusText.get().find("No page: nothing to show from 127.0.0.1"), std::string::npos)
                << describeWithRequests(*engine, *tab, server);
            EXPECT_EQ(tab->urlString.get(), typed) << describeWithRequests(*engine, *tab, server);
            EXPECT_EQ(engine->addressText.get(), typed) << describeWithRequests(*engine, *tab, server);
            EXPECT_TRUE(viewShowsADocument(*tab)) << describeWithRequests(*engine, *tab, server);
            EXPECT_NE(tab->title.get(), "First") << describeWithRequests(*engine, *tab, server);
        } else {
            EXPECT_FALSE(tab->showsEnginePage()) << describeWithRequests(*engine, *tab, server);
            EXPECT_EQ(viewTitle(*tab), "First") << describeWithRequests(*engine, *tab, server);
            EXPECT_EQ(tab->title.get(), "First") << describeWithRequests(*engine, *tab, server);
            EXPECT_EQ(tab->urlString.get(), server.baseURL() + "/first") << describeWithRequests(*engine, *tab, server);
        }
    }
}

// The web process ends under a search's page: the error page keeps the query, and Reload runs the
// search again, once (as many connections to its services as a Reload of the search on its own page
// makes). Under a block page: the tab does not end up on a plain error page whose Retry and Reload
// would open the blocked address's error page as if it were a failure of the network.
TEST(EndedWebProcessPageAttack, ReloadOnTheErrorPageOfAnEndedSearchRunsTheSearchOnce)
{
    // Every service drops each connection at once: a search ends soon, and its connections count it.
    ScriptedTcpServer services([](ScriptedTcpServer::Connection& connection) { connection.reset(); });
    auto engine = makePlainHttpTestEngine(searchHostsAt(services.port()));
    auto tab = engine->activeTab();
    const std::string query = "ended search reload words";
    auto showsResults = [&] {
        return loadEnded(*tab) && tab->showsEnginePage() && tab->lastSearchQuery.get() == query
            && tab->tlsStatusText.get().starts_with("Hx Anon Search") && !tab->holdsNavigation();
    };
    engine->navigate(query);
    ASSERT_TRUE(runUntil(showsResults)) << describe(*engine, *tab);
    flushMainLoop(*engine);
    std::string searchTitle = tab->title.get();
    // What one run of the search asks of its services: Reload on the search's own page runs it once.
    std::size_t asked = services.acceptedCount();
    engine->reloadOrStop();
    ASSERT_TRUE(runUntil([&] { return services.acceptedCount() > asked && showsResults(); })) << describe(*engine, *tab);
    idleFor(2500);
    flushMainLoop(*engine);
    const std::size_t oneRun = services.acceptedCount() - asked;
    webkit_web_view_terminate_web_process(tab->webView());
    ASSERT_TRUE(runUntil([&] {
        return loadEnded(*tab) && tab->showsEnginePage() && tab->tlsStatusText.get() == endedStatus && !tab->holdsNavigation()
            && viewShowsADocument(*tab);
    })) << describe(*engine, *tab);
    flushMainLoop(*engine);
    EXPECT_EQ(tab->lastSearchQuery.get(), query) << describe(*engine, *tab);
    asked = services.acceptedCount();
    engine->reloadOrStop();
    EXPECT_TRUE(runUntil([&] { return services.acceptedCount() > asked && showsResults(); })) << describe(*engine, *tab);
    // A second run would ask the services again.
    idleFor(2500);
    flushMainLoop(*engine);
    EXPECT_EQ(services.acceptedCount() - asked, oneRun) << "connections of one run: " << oneRun << " | "
                                                         << describe(*engine, *tab);
    EXPECT_EQ(tab->lastSearchQuery.get(), query) << describe(*engine, *tab);
    EXPECT_NE(tab->tlsStatusText.get(), endedStatus) << describe(*engine, *tab);
    EXPECT_EQ(tab->title.get(), searchTitle) << describe(*engine, *tab);
}

TEST(EndedWebProcessPageAttack, AnEndUnderABlockPageKeepsTheAddressBlocked)
{
    LoopbackHttpServer flagged("127.0.0.2");
    flagged.route("/far", htmlPage("<title>Far</title><p>far</p>"));
    auto engine = makePlainHttpTestEngine();
    engine->spywareEngine->insert(
        std::vector{SpywareIoC(IoCType::ipv4, "127.0.0.2", "Loopback Campaign", "Test Feed", "A flagged host.")},
        "Test Feed");
    auto tab = engine->activeTab();
    const std::string far = flagged.baseURL() + "/far";
    engine->navigate(far);
    ASSERT_TRUE(runUntil([&] {
        return loadEnded(*tab) && tab->showsEnginePage() && tab->securityState.get() == SecurityState::blocked
            && !tab->holdsNavigation();
    })) << describe(*engine, *tab);
    flushMainLoop(*engine);
    std::string blockTitle = tab->title.get();
    webkit_web_view_terminate_web_process(tab->webView());
    EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation() && viewShowsADocument(*tab); }))
        << describe(*engine, *tab);
    idleFor(1500);
    flushMainLoop(*engine);
    EXPECT_EQ(tab->securityState.get(), SecurityState::blocked) << describe(*engine, *tab);
    // Reload (or Retry) never reaches the flagged host.
    engine->reloadOrStop();
    EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); })) << describe(*engine, *tab);
    idleFor(1500);
    flushMainLoop(*engine);
    EXPECT_FALSE(flagged.wasRequested("/far")) << describe(*engine, *tab);
    EXPECT_EQ(tab->securityState.get(), SecurityState::blocked) << describe(*engine, *tab);
}

// A page starts a load of another site's address and its web process ends (as a hostile page can
// make it end) before that site answered: the error page must not stand for the other site, which
// never answered, as if its page had ended the process.
TEST(EndedWebProcessPageAttack, AnEndingPageCannotPutTheErrorPageUnderAnotherSitesAddress)
{
    LoopbackHttpServer server;
    LoopbackHttpServer victim("127.0.0.4");
    victim.route("/stall", LoopbackHttpServer::Response{200, "", {}, true});
    server.route("/hostile", htmlPage("<title>Hostile</title><p>hostile</p>"));
    auto engine = makePlainHttpTestEngine();
    auto tab = engine->activeTab();
    showPageAtRest(*engine, *tab, server.baseURL() + "/hostile", "Hostile");
    const std::string victimAddress = victim.baseURL() + "/stall";
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "location = '" + victimAddress + "'; 'ok'"), "\"ok\"");
    ASSERT_TRUE(runUntil([&] { return victim.wasRequested("/stall"); })) << describe(*engine, *tab);
    webkit_web_view_terminate_web_process(tab->webView());
    EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation() && tab->showsEnginePage(); }))
        << describe(*engine, *tab);
    idleFor(1000);
    flushMainLoop(*engine);
    EXPECT_NE(tab->urlString.get(), victimAddress) << describe(*engine, *tab);
    EXPECT_NE(engine->addressText.get(), victimAddress) << describe(*engine, *tab);
}

// The tab is closed, or the engine goes, right after the web process ended under one of the
// browser's own pages or while Home loads: nothing is shown in a gone tab, nothing crashes.
TEST(EndedWebProcessAttack, ClosingOrTearingDownRightAfterAnEndIsQuiet)
{
    enum class Under { errorPage, search, homeOnItsWay };
    enum class Then { closeTab, dropEngine };
    LoopbackHttpServer server;
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    for (Under under : {Under::errorPage, Under::search, Under::homeOnItsWay})
        for (Then then : {Then::closeTab, Then::dropEngine}) {
            SCOPED_TRACE(std::to_string(int(under)) + "/" + std::to_string(int(then)));
            auto engine = makePlainHttpTestEngine();
            auto keep = engine->activeTab();
            auto tab = engine->openNewTab(std::nullopt, true);
            ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); }));
            showPageAtRest(*engine, *tab, server.baseURL() + "/shown", "Shown");
            if (under == Under::errorPage) {
                webkit_web_view_terminate_web_process(tab->webView());
                ASSERT_TRUE(runUntil([&] {
                    return loadEnded(*tab) && tab->tlsStatusText.get() == endedStatus && !tab->holdsNavigation();
                }));
                flushMainLoop(*engine);
                webkit_web_view_terminate_web_process(tab->webView());
            } else if (under == Under::search) {
                engine->navigate("closing search words");
                ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && tab->showsEnginePage() && !tab->holdsNavigation(); }));
                flushMainLoop(*engine);
                webkit_web_view_terminate_web_process(tab->webView());
            } else {
                bool ended = false;
                gulong handler = g_signal_connect(tab->webView(), "load-changed",
                                                  G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer flag) {
                                                      auto* done = static_cast<bool*>(flag);
                                                      if (event != WEBKIT_LOAD_STARTED || *done)
                                                          return;
                                                      *done = true;
                                                      webkit_web_view_terminate_web_process(view);
                                                  }),
                                                  &ended);
                engine->goHome();
                ASSERT_TRUE(runUntil([&] { return ended; }));
                g_signal_handler_disconnect(tab->webView(), handler);
            }
            std::weak_ptr<BrowserTab> weakTab = tab;
            if (then == Then::closeTab) {
                engine->closeTab(tab->id);
                tab.reset();
                idleFor(2000);
                flushMainLoop(*engine);
                EXPECT_TRUE(runUntil([&] { return weakTab.expired(); }));
                EXPECT_EQ(engine->activeTabID.get(), keep->id);
            } else {
                tab.reset();
                keep.reset();
                engine.reset();
                idleFor(2000);
                EXPECT_TRUE(weakTab.expired());
            }
        }
}

// Back from a busy page to an entry that now answers 204: the tab shows the "No page" error page
// for the entry it stepped to, with the entry's address in the field.
TEST(EndedWebProcessAttack, BackFromABusyPageToA204EntryShowsNoPageForThatEntry)
{
    LoopbackHttpServer server;
    server.route("/first", htmlPage("<title>First</title><p>first</p>", {{"Cache-Control", "no-store"}}));
    server.route("/spinner", htmlPage("<title>Spinner</title><p>spinner</p>"));
    auto engine = makePlainHttpTestEngine();
    auto tab = engine->activeTab();
    showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
    showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
    server.queue("/first", LoopbackHttpServer::Response{204, "", {}});
    ASSERT_TRUE(makeThePageBusyForever(*tab, server));
    engine->goBack();
    EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation() && tab->showsEnginePage(); }))
        << describeWithRequests(*engine, *tab, server);
    idleFor(2000);
    flushMainLoop(*engine);
    EXPECT_NE(tab->tlsStatusText.get().find("No page: nothing to show from 127.0.0.1"), std::string::npos)
        << describeWithRequests(*engine, *tab, server);
    EXPECT_EQ(tab->urlString.get(), server.baseURL() + "/first") << describeWithRequests(*engine, *tab, server);
    EXPECT_EQ(engine->addressText.get(), server.baseURL() + "/first") << describeWithRequests(*engine, *tab, server);
    EXPECT_TRUE(viewShowsADocument(*tab)) << describeWithRequests(*engine, *tab, server);
}
