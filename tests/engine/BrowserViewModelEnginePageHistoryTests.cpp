#include "EndedWebProcess.h"
#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScriptedTcpServer.h"
#include "threat/SpywareIoC.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// Waits until the tab holds no navigation, its load ended and it `shows` what is asked.
void waitAtRestShowing(BrowserViewModel& engine, BrowserTab& tab, const std::function<bool()>& shows)
{
    ASSERT_TRUE(runUntil([&] { return loadEnded(tab) && !tab.holdsNavigation() && shows(); })) << describe(engine, tab);
    flushMainLoop(engine);
}

} // namespace

// WebKit keeps no history entry of the browser's own pages. Back from one returns to the page it
// was shown over, and from there to the page before; unless the page stands for that page itself
// (its web process ended), which it then takes the place of.
TEST(EnginePageHistoryTest, BackFromTheBrowsersOwnPageReturnsToThePageItWasShownOver)
{
    LoopbackHttpServer server;
    server.route("/first", htmlPage("<title>First</title><p>first content</p>"));
    server.route("/second", htmlPage("<title>Second</title><p>second content</p>"));
    // A search's services and a site that drop every connection: a search ends at once, and a
    // load of the site fails.
    ScriptedTcpServer dropping([](ScriptedTcpServer::Connection& connection) { connection.reset(); });
    const std::string failing = "http://127.0.0.1:" + std::to_string(dropping.port()) + "/failing";

    struct Row {
        std::string name;
        // Shows one of the browser's pages over the second page, and returns once it is shown.
        std::function<void(BrowserViewModel&, BrowserTab&)> showOwnPage;
        // The page Back leads to.
        std::string backTo;
    };
    auto home = [&](BrowserViewModel& engine, BrowserTab& tab) {
        engine.goHome();
        waitAtRestShowing(engine, tab, [&] { return showsStartPage(engine, tab); });
    };
    const std::vector<Row> rows = {
        {"Home", home, "Second"},
        {"Home twice",
         [&](BrowserViewModel& engine, BrowserTab& tab) {
             home(engine, tab);
             home(engine, tab);
         },
         "Second"},
        {"a search",
         [&](BrowserViewModel& engine, BrowserTab& tab) {
             engine.navigate("engine page history words");
             waitAtRestShowing(engine, tab, [&] {
                 return tab.showsEnginePage() && tab.lastSearchQuery.get() == "engine page history words"
                     && tab.tlsStatusText.get().starts_with("Hx Anon Search");
             });
         },
         "Second"},
        {"the error page of another address",
         [&](BrowserViewModel& engine, BrowserTab& tab) {
             engine.navigate(failing);
             waitAtRestShowing(engine, tab, [&] { return tab.showsEnginePage() && tab.urlString.get() == failing; });
         },
         "Second"},
        {"the page of its ended web process, which stands for it",
         [&](BrowserViewModel& engine, BrowserTab& tab) {
             webkit_web_view_terminate_web_process(tab.webView());
             waitAtRestShowing(engine, tab, [&] {
                 return tab.showsEnginePage() && tab.tlsStatusText.get() == webProcessEndedStatus()
                     && viewShowsADocument(tab);
             });
         },
         "First"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makePlainHttpTestEngine(searchHostsAt(dropping.port()));
        auto tab = engine->activeTab();
        EXPECT_FALSE(tab->canGoBack.get()) << "the first start page has nothing before it";
        showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
        showPageAtRest(*engine, *tab, server.baseURL() + "/second", "Second");
        row.showOwnPage(*engine, *tab);
        ASSERT_TRUE(tab->canGoBack.get()) << describe(*engine, *tab);
        engine->goBack();
        ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, row.backTo); })) << describe(*engine, *tab);
        std::string lower = row.backTo == "First" ? "first" : "second";
        expectShowsWebPage(*engine, *tab, server.baseURL() + "/" + lower, row.backTo, lower + " content");
        if (row.backTo == "First")
            continue;
        engine->goBack();
        ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "First"); })) << describe(*engine, *tab);
        expectShowsWebPage(*engine, *tab, server.baseURL() + "/first", "First", "first content");
    }
}

// A page that leads itself, without the user, to one of the browser's pages (its navigation fails,
// or it or its frame is blocked): Back from there goes to the entry before the page, which would
// only lead there again.
TEST(EnginePageHistoryTest, BackFromAPageThePageLedToOfItsOwnGoesPastThePage)
{
    ScriptedTcpServer dropping([](ScriptedTcpServer::Connection& connection) { connection.reset(); });
    const std::string failing = "http://127.0.0.1:" + std::to_string(dropping.port()) + "/failing";
    LoopbackHttpServer server;
    LoopbackHttpServer flagged("127.0.0.2");
    flagged.route("/framed", htmlPage("<title>Framed</title>"));
    server.route("/first", htmlPage("<title>First</title><p>first content</p>"));
    auto leading = [](const std::string& action) {
        return htmlPage("<title>Leading</title><p>leading</p><script>setTimeout(() => { " + action + " }, 200);</script>");
    };
    server.route("/to-failing", leading("location = '" + failing + "';"));
    server.route("/to-flagged", leading("location = '" + flagged.baseURL() + "/spy';"));
    server.route("/frame-of-flagged", leading("const f = document.createElement('iframe'); f.src = '" + flagged.baseURL()
                                              + "/framed'; document.body.appendChild(f);"));
    const std::vector<std::pair<std::string, std::string>> rows = {{"to a failing address", "/to-failing"},
                                                                   {"to a blocked host", "/to-flagged"},
                                                                   {"a frame of a blocked host", "/frame-of-flagged"}};
    for (const auto& [name, path] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        engine->spywareEngine->insert(
            std::vector{SpywareIoC(IoCType::ipv4, "127.0.0.2", "Loopback Campaign", "Test Feed", "A flagged host.")},
            "Test Feed");
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
        engine->navigate(server.baseURL() + path);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation() && tab->showsEnginePage(); }))
            << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        std::size_t asked = server.requestCount(path);
        engine->goBack();
        ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "First"); })) << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(server.requestCount(path), asked) << describeWithRequests(*engine, *tab, server);
    }
}

// Back from Home to a page whose server keeps its answer; Back again meanwhile goes on to the page
// before it, as from a page of the web. Back to the first entry leaves no step back, also while
// that page goes on loading.
TEST(EnginePageHistoryTest, BackAgainWhileTheStepToThePageUnderHomeIsOnItsWayGoesOn)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Response stalled;
    stalled.stall = true;
    server.route("/never", stalled);
    server.route("/first", htmlPage("<title>First</title><p>first content</p><img src='/never'>"));
    server.route("/second", htmlPage("<title>Second</title><p>second content</p>", {{"Cache-Control", "no-store"}}));
    auto engine = makePlainHttpTestEngine();
    auto tab = engine->activeTab();
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(tab->webView()), FALSE);
    // The first page never ends loading.
    auto namesTheFirstPage = [&] {
        return viewTitle(*tab) == "First" && tab->title.get() == "First" && !tab->holdsNavigation();
    };
    engine->navigate(server.baseURL() + "/first");
    ASSERT_TRUE(runUntil(namesTheFirstPage)) << describe(*engine, *tab);
    showPageAtRest(*engine, *tab, server.baseURL() + "/second", "Second");
    engine->goHome();
    waitAtRestShowing(*engine, *tab, [&] { return showsStartPage(*engine, *tab); });
    if (::testing::Test::HasFatalFailure())
        return;
    server.queue("/second", stalled);
    std::size_t asked = server.requestCount("/second");
    engine->goBack();
    ASSERT_TRUE(runUntil([&] { return server.requestCount("/second") > asked; })) << describe(*engine, *tab);
    ASSERT_TRUE(tab->canGoBack.get()) << describe(*engine, *tab);
    engine->goBack();
    ASSERT_TRUE(runUntil(namesTheFirstPage)) << describeWithRequests(*engine, *tab, server);
    flushMainLoop(*engine);
    EXPECT_TRUE(webkit_web_view_is_loading(tab->webView())) << "the first page's image came";
    EXPECT_FALSE(tab->canGoBack.get()) << describe(*engine, *tab);
}
