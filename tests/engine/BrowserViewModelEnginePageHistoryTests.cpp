#include "EndedWebProcess.h"
#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScriptedTcpServer.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace sorvanite;
using namespace sorvanite::test;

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
    auto shownAtRest = [](BrowserViewModel& engine, BrowserTab& tab, std::function<bool()> shows) {
        ASSERT_TRUE(runUntil([&] { return loadEnded(tab) && !tab.holdsNavigation() && shows(); }))
            << describe(engine, tab);
        flushMainLoop(engine);
    };
    auto home = [&](BrowserViewModel& engine, BrowserTab& tab) {
        engine.goHome();
        shownAtRest(engine, tab, [&] { return showsStartPage(engine, tab); });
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
             shownAtRest(engine, tab, [&] {
                 return tab.showsEnginePage() && tab.lastSearchQuery.get() == "engine page history words"
                     && tab.tlsStatusText.get().starts_with("Hx Anon Search");
             });
         },
         "Second"},
        {"the error page of another address",
         [&](BrowserViewModel& engine, BrowserTab& tab) {
             engine.navigate(failing);
             shownAtRest(engine, tab, [&] { return tab.showsEnginePage() && tab.urlString.get() == failing; });
         },
         "Second"},
        {"the page of its ended web process, which stands for it",
         [&](BrowserViewModel& engine, BrowserTab& tab) {
             webkit_web_view_terminate_web_process(tab.webView());
             shownAtRest(engine, tab, [&] {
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
