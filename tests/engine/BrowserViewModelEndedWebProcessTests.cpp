#include "AtNavigationDecision.h"
#include "EndedWebProcess.h"
#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

const std::string replacedText = "The page stopped responding: it was ended so that the tab could go on";
const std::string endedStatus = webProcessEndedStatus();

std::string entryAddress(WebKitBackForwardListItem* item)
{
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    return uri ? uri : "";
}

WebKitBackForwardList* historyOf(const BrowserTab& tab)
{
    return webkit_web_view_get_back_forward_list(tab.webView());
}

std::string historyText(const BrowserTab& tab)
{
    WebKitBackForwardList* list = historyOf(tab);
    return " | history length " + std::to_string(webkit_back_forward_list_get_length(list)) + ", back "
        + entryAddress(webkit_back_forward_list_get_back_item(list)) + ", current "
        + entryAddress(webkit_back_forward_list_get_current_item(list)) + ", forward "
        + entryAddress(webkit_back_forward_list_get_forward_item(list));
}

// The tab rests on the error page of an ended web process for `shown` (the page at `path` of
// `server`, asked for `asked` times so far), with its Retry, and nothing asks for it again.
void expectEndedErrorPageFor(BrowserViewModel& engine, BrowserTab& tab, LoopbackHttpServer& server,
                             const std::string& shown, const std::string& path, std::size_t asked)
{
    ASSERT_TRUE(runUntil([&] {
        return loadEnded(tab) && !tab.holdsNavigation() && tab.showsEnginePage() && tab.tlsStatusText.get() == endedStatus
            && viewShowsADocument(tab);
    })) << "the view is empty: " << shownText(tab) << " | " << describeWithRequests(engine, tab, server);
    flushMainLoop(engine);
    std::string text = shownText(tab);
    EXPECT_NE(text.find("Retry"), std::string::npos) << text;
    EXPECT_NE(text.find(shown), std::string::npos) << text;
    EXPECT_EQ(tab.urlString.get(), shown) << describe(engine, tab);
    EXPECT_EQ(engine.addressText.get(), shown) << describe(engine, tab);
    EXPECT_FALSE(tab.isLoading.get()) << describe(engine, tab);
    EXPECT_EQ(server.requestCount(path), asked) << "asked for again of itself";
}

// Reload then asks for `shown` afresh, and the tab rests on it under `title`.
void expectReloadShowsThePageAgain(BrowserViewModel& engine, BrowserTab& tab, LoopbackHttpServer& server,
                                   const std::string& shown, const std::string& path, const std::string& title,
                                   std::size_t asked)
{
    engine.reloadOrStop();
    EXPECT_TRUE(runUntil([&] { return showsAtRest(tab, title) && !tab.holdsNavigation(); }))
        << describeWithRequests(engine, tab, server);
    flushMainLoop(engine);
    EXPECT_GT(server.requestCount(path), asked) << describeWithRequests(engine, tab, server);
    EXPECT_EQ(tab.urlString.get(), shown) << describe(engine, tab);
    EXPECT_EQ(engine.addressText.get(), shown) << describe(engine, tab);
    EXPECT_TRUE(viewShowsADocument(tab)) << describe(engine, tab);
}

} // namespace

// The web process ends of its own under one of the browser's own pages: a search's page, the
// error page of a load that failed, the error page that told of an earlier end. The view must
// not be left empty under that page's labels: the tab shows something and comes to rest.
TEST(EndedWebProcessTest, AWebProcessEndingUnderAnEnginePageLeavesNoEmptyView)
{
    enum class Shown { searchPage, networkErrorPage, endedErrorPage };
    const std::vector<std::pair<std::string, Shown>> rows = {{"a search's page", Shown::searchPage},
                                                             {"a failed load's error page", Shown::networkErrorPage},
                                                             {"the error page of an earlier end", Shown::endedErrorPage}};
    LoopbackHttpServer server;
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    for (const auto& [name, shown] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        if (shown == Shown::searchPage) {
            engine->navigate("ended process words");
            ASSERT_TRUE(runUntil([&] {
                return loadEnded(*tab) && tab->showsEnginePage() && tab->lastSearchQuery.get().has_value()
                    && !tab->holdsNavigation();
            })) << describeWithRequests(*engine, *tab, server);
        } else if (shown == Shown::networkErrorPage) {
            std::string gone;
            {
                LoopbackHttpServer closed;
                gone = closed.baseURL() + "/gone";
            }
            engine->navigate(gone);
            ASSERT_TRUE(runUntil([&] {
                return loadEnded(*tab) && tab->showsEnginePage() && tab->tlsStatusText.get().starts_with("Navigation failed")
                    && !tab->holdsNavigation();
            })) << describeWithRequests(*engine, *tab, server);
        } else {
            showPageAtRest(*engine, *tab, server.baseURL() + "/shown", "Shown");
            webkit_web_view_terminate_web_process(tab->webView());
            ASSERT_TRUE(runUntil([&] {
                return loadEnded(*tab) && tab->showsEnginePage() && tab->tlsStatusText.get() == endedStatus
                    && !tab->holdsNavigation();
            })) << describeWithRequests(*engine, *tab, server);
        }
        flushMainLoop(*engine);
        ASSERT_TRUE(viewShowsADocument(*tab)) << describeWithRequests(*engine, *tab, server);
        webkit_web_view_terminate_web_process(tab->webView());
        watchFor(std::chrono::milliseconds(3000), [] { return false; });
        flushMainLoop(*engine);
        EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        EXPECT_TRUE(viewShowsADocument(*tab)) << "the view is empty: " << shownText(*tab) << " | "
                                              << describeWithRequests(*engine, *tab, server);
    }
}

// Home (or a search) is on its way, taken up by WebKit, when the web process ends: the tab does not
// stay on an empty view under the labels of the page it was leaving.
TEST(EndedWebProcessTest, AWebProcessEndingWhileHomeOrASearchLoadsLeavesNoEmptyView)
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
        EndEveryTime ends{WEBKIT_LOAD_STARTED, true};
        gulong handler = endEveryTime(tab->webView(), ends);
        if (asked == Asked::home)
            engine->goHome();
        else
            engine->navigate("ended while searching");
        ASSERT_TRUE(runUntil([&] { return ends.count > 0; })) << describeWithRequests(*engine, *tab, server);
        g_signal_handler_disconnect(tab->webView(), handler);
        EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); }, std::chrono::seconds(120)))
            << "the tab never comes to rest | " << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        EXPECT_TRUE(viewShowsADocument(*tab)) << "the view is empty: " << shownText(*tab) << " | "
                                              << describeWithRequests(*engine, *tab, server);
        // Whatever is shown, the tab does not name the page it was leaving as shown.
        if (!viewShowsADocument(*tab)) {
            EXPECT_NE(tab->title.get(), "Shown") << describeWithRequests(*engine, *tab, server);
        }
    }
}

// Back (or Forward) from a page whose script never yields, which the tab ends to carry the step
// out. The step lands where the user asked, the history keeps its order (nothing added, the page
// left one step away), and the tab's labels describe what is shown.
TEST(EndedWebProcessStepTest, BackFromABusyPageKeepsTheHistoryInOrder)
{
    enum class Row {
        otherSite,
        pushedEntryOfTheBusyPage,
        entryNowRedirecting,
        backTwiceQuickly,
        forwardAfterTheReplacement,
        forwardToAPostedAnswer,
    };
    const std::vector<std::pair<std::string, Row>> rows = {
        {"Back to an entry of another site", Row::otherSite},
        {"Back to the busy page's own entry before its pushState", Row::pushedEntryOfTheBusyPage},
        {"Back to an entry whose server now redirects", Row::entryNowRedirecting},
        {"Back twice quickly", Row::backTwiceQuickly},
        {"Forward after the replacement", Row::forwardAfterTheReplacement},
        {"Forward to a posted answer", Row::forwardToAPostedAnswer},
    };
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    server.route("/first", htmlPage("<title>First</title><p>first</p>"));
    server.route("/second", htmlPage("<title>Second</title><p>second</p>"));
    server.route("/moved", htmlPage("<title>Moved</title><p>moved</p>"));
    server.route("/spinner", htmlPage("<title>Spinner</title><p>spinner</p>"));
    other.route("/first", htmlPage("<title>First</title><p>first</p>"));
    server.route("/form", htmlPage("<title>Form</title><form id=\"f\" method=\"post\" action=\"/result\">"
                                   "<input name=\"q\" value=\"x\"></form><script>if (window.busy) {}</script>"));
    server.route("/result", htmlPage("<title>Result</title><p>result</p>", {{"Cache-Control", "no-store"}}));
    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        WebKitBackForwardList* history = historyOf(*tab);
        std::string expectedTitle = "First";
        std::string expectedAddress = server.baseURL() + "/first";
        std::string expectedBack;
        std::string expectedForward = server.baseURL() + "/spinner";
        switch (row) {
        case Row::otherSite:
            showPageAtRest(*engine, *tab, other.baseURL() + "/first", "First");
            showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
            expectedAddress = other.baseURL() + "/first";
            break;
        case Row::pushedEntryOfTheBusyPage:
            showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
            showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
            EXPECT_EQ(evaluateJavaScript(tab->webView(), "history.pushState({}, '', '/spinner?inner'); 'ok'"), "\"ok\"");
            ASSERT_TRUE(runUntil([&] { return viewAddress(*tab).ends_with("?inner") && !tab->holdsNavigation(); }));
            flushMainLoop(*engine);
            expectedTitle = "Spinner";
            expectedAddress = server.baseURL() + "/spinner";
            expectedBack = server.baseURL() + "/first";
            expectedForward = server.baseURL() + "/spinner?inner";
            break;
        case Row::entryNowRedirecting:
            showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
            showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
            server.queue("/first", LoopbackHttpServer::Response{302, "", {{"Location", server.baseURL() + "/moved"}}});
            expectedTitle = "Moved";
            expectedAddress = server.baseURL() + "/moved";
            break;
        case Row::backTwiceQuickly:
            showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
            showPageAtRest(*engine, *tab, server.baseURL() + "/second", "Second");
            showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
            // The second Back is asked while WebKit's list still stands on the busy page: both name
            // the same entry, as in WebKit of itself.
            expectedTitle = "Second";
            expectedAddress = server.baseURL() + "/second";
            expectedBack = server.baseURL() + "/first";
            break;
        case Row::forwardAfterTheReplacement:
            showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
            showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
            expectedTitle = "Spinner";
            expectedAddress = server.baseURL() + "/spinner";
            expectedBack = server.baseURL() + "/first";
            expectedForward = "";
            break;
        case Row::forwardToAPostedAnswer:
            showPageAtRest(*engine, *tab, server.baseURL() + "/form", "Form");
            EXPECT_EQ(evaluateJavaScript(tab->webView(), "document.getElementById('f').submit(); 'ok'"), "\"ok\"");
            ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "Result"); })) << describeWithRequests(*engine, *tab, server);
            engine->goBack();
            ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "Form") && !tab->holdsNavigation(); }))
                << describeWithRequests(*engine, *tab, server);
            flushMainLoop(*engine);
            expectedTitle = "Result";
            expectedAddress = server.baseURL() + "/result";
            expectedBack = server.baseURL() + "/form";
            expectedForward = "";
            break;
        }
        unsigned entries = webkit_back_forward_list_get_length(history);
        std::size_t answers = server.requestCount("/result");
        ASSERT_TRUE(makeThePageBusyForever(*tab, server));
        if (row == Row::forwardToAPostedAnswer)
            engine->goForward();
        else
            engine->goBack();
        if (row == Row::backTwiceQuickly)
            engine->goBack();
        if (row == Row::forwardAfterTheReplacement) {
            ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "First") && !tab->holdsNavigation(); }))
                << describeWithRequests(*engine, *tab, server) << historyText(*tab);
            flushMainLoop(*engine);
            engine->goForward();
        }
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, expectedTitle) && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server) << historyText(*tab);
        flushMainLoop(*engine);
        EXPECT_TRUE(toasts.saw(replacedText)) << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(viewAddress(*tab), expectedAddress) << historyText(*tab);
        EXPECT_EQ(tab->urlString.get(), expectedAddress) << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(engine->addressText.get(), expectedAddress) << describeWithRequests(*engine, *tab, server);
        EXPECT_FALSE(tab->isStartPage.get());
        EXPECT_FALSE(tab->showsEnginePage());
        EXPECT_EQ(webkit_back_forward_list_get_length(history), entries) << historyText(*tab);
        EXPECT_EQ(entryAddress(webkit_back_forward_list_get_forward_item(history)), expectedForward) << historyText(*tab);
        if (!expectedBack.empty()) {
            EXPECT_EQ(entryAddress(webkit_back_forward_list_get_back_item(history)), expectedBack) << historyText(*tab);
        }
        if (row == Row::forwardToAPostedAnswer) {
            EXPECT_LE(server.requestCount("/result"), answers + 1) << describeWithRequests(*engine, *tab, server);
            for (const auto& request : server.requests())
                EXPECT_FALSE(request.method == "GET" && request.target == "/result")
                    << "the posted answer was fetched by GET | " << describeWithRequests(*engine, *tab, server);
        }
    }
}

// Back from a busy page to an entry that now gives no page of its own (204, the server gone), or
// Back followed at once by a typed address: the tab comes to rest showing a
// document, and its labels say what that is (never the ended page's).
TEST(EndedWebProcessStepTest, BackFromABusyPageToNothingLeavesNoEmptyViewUnderTheEndedPagesLabels)
{
    enum class Row { noContent, offline, typedAfterBack };
    const std::vector<std::pair<std::string, Row>> rows = {
        {"the entry now answers 204", Row::noContent},
        {"the server is gone", Row::offline},
        {"Back, then a typed address at once", Row::typedAfterBack},
    };
    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        auto server = std::make_unique<LoopbackHttpServer>();
        LoopbackHttpServer typedServer("127.0.0.3");
        typedServer.route("/typed", htmlPage("<title>Typed</title><p>typed</p>"));
        server->route("/first", htmlPage("<title>First</title><p>first</p>"));
        server->route("/spinner", htmlPage("<title>Spinner</title><p>spinner</p>"));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server->baseURL() + "/first", "First");
        showPageAtRest(*engine, *tab, server->baseURL() + "/spinner", "Spinner");
        if (row == Row::noContent)
            server->queue("/first", LoopbackHttpServer::Response{204, "", {}});
        ASSERT_TRUE(makeThePageBusyForever(*tab, *server));
        if (row == Row::offline)
            server.reset();
        engine->goBack();
        if (row == Row::typedAfterBack)
            engine->navigate(typedServer.baseURL() + "/typed");
        EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); }))
            << describe(*engine, *tab) << historyText(*tab);
        watchFor(std::chrono::milliseconds(2000), [] { return false; });
        flushMainLoop(*engine);
        EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); }))
            << describe(*engine, *tab) << historyText(*tab);
        EXPECT_TRUE(viewShowsADocument(*tab)) << "the view is empty: " << shownText(*tab) << " | "
                                              << describe(*engine, *tab) << historyText(*tab);
        EXPECT_NE(tab->title.get(), "Spinner") << describe(*engine, *tab) << historyText(*tab);
        switch (row) {
        case Row::noContent:
            break;
        case Row::offline:
            EXPECT_TRUE(tab->showsEnginePage() && tab->tlsStatusText.get().starts_with("Navigation failed"))
                << describe(*engine, *tab) << historyText(*tab);
            break;
        case Row::typedAfterBack:
            EXPECT_TRUE(showsAtRest(*tab, "Typed")) << describe(*engine, *tab) << historyText(*tab);
            EXPECT_EQ(engine->addressText.get(), typedServer.baseURL() + "/typed") << describe(*engine, *tab);
            break;
        }
    }
}

// A page whose web process ends every time it is shown: the error page says so, and Retry on it
// (or Reload) asks for the page again, which ends again. Each time the tab comes to rest on the
// error page for the page's address; nothing asks for the page of itself.
TEST(EndedWebProcessTest, APageEndingItsWebProcessEachTimeComesToRestOnTheErrorPage)
{
    enum class Again { retryLink, reloadButton };
    const std::vector<std::pair<std::string, Again>> rows = {{"Retry", Again::retryLink},
                                                             {"Reload", Again::reloadButton}};
    LoopbackHttpServer server;
    server.route("/crashy", htmlPage("<title>Crashy</title><p>crashy</p>"));
    for (const auto& [name, again] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        const std::string crashy = server.baseURL() + "/crashy";
        // Ends the web process as soon as the page commits.
        gulong handler = g_signal_connect(tab->webView(), "load-changed",
                                          G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                                              const char* uri = webkit_web_view_get_uri(view);
                                              if (event == WEBKIT_LOAD_COMMITTED && uri
                                                  && std::string_view(uri).ends_with("/crashy"))
                                                  terminateSoon(view);
                                          }),
                                          nullptr);
        engine->navigate(crashy);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(runUntil([&] {
                return loadEnded(*tab) && !tab->holdsNavigation() && tab->showsEnginePage()
                    && tab->tlsStatusText.get() == endedStatus && viewShowsADocument(*tab)
                    && shownText(*tab).find(crashy) != std::string::npos;
            })) << describeWithRequests(*engine, *tab, server);
            std::size_t asked = server.requestCount("/crashy");
            watchFor(std::chrono::milliseconds(1500), [] { return false; });
            flushMainLoop(*engine);
            EXPECT_EQ(server.requestCount("/crashy"), asked) << "asked for again of itself";
            EXPECT_EQ(tab->urlString.get(), crashy) << describe(*engine, *tab);
            EXPECT_EQ(engine->addressText.get(), crashy) << describe(*engine, *tab);
            EXPECT_FALSE(tab->isLoading.get()) << describe(*engine, *tab);
            if (again == Again::retryLink) {
                EXPECT_EQ(evaluateJavaScript(tab->webView(),
                                             "[...document.querySelectorAll('a')].find(a => a.textContent === 'Retry')"
                                             ".click(); 'ok'"),
                          "\"ok\"");
            } else
                engine->reloadOrStop();
            ASSERT_TRUE(runUntil([&] { return server.requestCount("/crashy") > asked; }))
                << describeWithRequests(*engine, *tab, server);
        }
        g_signal_handler_disconnect(tab->webView(), handler);
    }
}

// A background tab's web process ends: that tab gets its error page; the tab in front, its
// labels and the address field are left alone. A tab closed at once after its web process ended
// (or when its error page is about to be shown) goes quietly.
TEST(EndedWebProcessCommandTest, AnEndInABackgroundOrClosingTabIsQuiet)
{
    enum class Row { background, closedAtOnce, closedWhenTold };
    const std::vector<std::pair<std::string, Row>> rows = {{"a background tab", Row::background},
                                                           {"closed at once", Row::closedAtOnce},
                                                           {"closed when its badge changes", Row::closedWhenTold}};
    LoopbackHttpServer server;
    server.route("/front", htmlPage("<title>Front</title><p>front</p>"));
    server.route("/behind", htmlPage("<title>Behind</title><p>behind</p>"));
    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto front = engine->activeTab();
        auto behind = engine->openNewTab(std::nullopt, true);
        showPageAtRest(*engine, *behind, server.baseURL() + "/behind", "Behind");
        engine->selectTab(front->id);
        showPageAtRest(*engine, *front, server.baseURL() + "/front", "Front");
        Uuid behindID = behind->id;
        ObservationToken token;
        if (row == Row::closedWhenTold)
            token = behind->tlsStatusText.observe([&](const std::string&) { engine->closeTab(behindID); });
        webkit_web_view_terminate_web_process(behind->webView());
        if (row == Row::closedAtOnce)
            engine->closeTab(behindID);
        std::weak_ptr<BrowserTab> weakBehind = behind;
        if (row != Row::background) {
            behind.reset();
            watchFor(std::chrono::milliseconds(2000), [] { return false; });
            flushMainLoop(*engine);
            if (row == Row::closedWhenTold)
                engine->closeTab(behindID);
            token = {};
            EXPECT_TRUE(runUntil([&] { return weakBehind.expired(); }));
        } else {
            EXPECT_TRUE(runUntil([&] {
                return loadEnded(*behind) && behind->showsEnginePage() && behind->tlsStatusText.get() == endedStatus
                    && viewShowsADocument(*behind);
            })) << describe(*engine, *behind);
            EXPECT_EQ(behind->urlString.get(), server.baseURL() + "/behind");
        }
        flushMainLoop(*engine);
        EXPECT_EQ(engine->activeTabID.get(), front->id);
        EXPECT_EQ(engine->addressText.get(), server.baseURL() + "/front") << describe(*engine, *front);
        EXPECT_EQ(front->title.get(), "Front");
        EXPECT_TRUE(showsAtRest(*front, "Front")) << describe(*engine, *front);
    }
}

// The user steps Back (or Forward); WebKit takes the step up and the web process ends as the
// entry starts to load. The error page is for the entry the user stepped to (its Retry and Reload
// ask for that entry's page), and the tab's labels say so.
TEST(EndedWebProcessStepTest, AWebProcessEndingAsAHistoryStepLoadsNamesTheEntry)
{
    enum class Step { back, forward };
    const std::vector<std::pair<std::string, Step>> rows = {{"Back", Step::back}, {"Forward", Step::forward}};
    LoopbackHttpServer server;
    server.route("/first", htmlPage("<title>First</title><p>first</p>", {{"Cache-Control", "no-store"}}));
    server.route("/second", htmlPage("<title>Second</title><p>second</p>", {{"Cache-Control", "no-store"}}));
    for (const auto& [name, step] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
        showPageAtRest(*engine, *tab, server.baseURL() + "/second", "Second");
        std::string entry = server.baseURL() + "/first";
        std::string left = server.baseURL() + "/second";
        if (step == Step::forward) {
            engine->goBack();
            ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "First") && !tab->holdsNavigation(); }));
            flushMainLoop(*engine);
            std::swap(entry, left);
        }
        EndEveryTime ends{WEBKIT_LOAD_STARTED, true};
        gulong handler = endEveryTime(tab->webView(), ends);
        std::size_t asked = server.requestCount(entry.substr(server.baseURL().size()));
        if (step == Step::back)
            engine->goBack();
        else
            engine->goForward();
        ASSERT_TRUE(runUntil([&] { return ends.count > 0; }));
        g_signal_handler_disconnect(tab->webView(), handler);
        EXPECT_TRUE(runUntil([&] {
            return loadEnded(*tab) && !tab->holdsNavigation() && tab->showsEnginePage()
                && tab->tlsStatusText.get() == endedStatus && viewShowsADocument(*tab);
        })) << describeWithRequests(*engine, *tab, server) << historyText(*tab);
        flushMainLoop(*engine);
        std::string text = shownText(*tab);
        EXPECT_NE(text.find(entry), std::string::npos) << "the error page names another address: " << text << " | "
                                                       << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(tab->urlString.get(), entry) << describeWithRequests(*engine, *tab, server) << historyText(*tab);
        EXPECT_EQ(engine->addressText.get(), entry) << describeWithRequests(*engine, *tab, server);
        // Reload asks for the entry's page, not the page left.
        std::size_t leftAsked = server.requestCount(left.substr(server.baseURL().size()));
        engine->reloadOrStop();
        EXPECT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation() && !tab->showsEnginePage(); }))
            << describeWithRequests(*engine, *tab, server);
        EXPECT_GT(server.requestCount(entry.substr(server.baseURL().size())), asked)
            << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(server.requestCount(left.substr(server.baseURL().size())), leftAsked)
            << describeWithRequests(*engine, *tab, server);
    }
}

// The web process ends under a page, and the user presses Stop as soon as the error page that says
// so is on its way (once, twice, or Stop and then Reload at once). Stop leaves the tab on that error
// page, with its Retry, for the page's address, never on an empty view under the page's labels; and
// Reload asks for the page's address again.
TEST(EndedWebProcessCommandTest, StopOrReloadRightAfterAnEndLeavesTheErrorPageOrLoadsThePage)
{
    enum class Presses { stop, stopTwice, stopThenReload };
    const std::vector<std::pair<std::string, Presses>> rows = {{"Stop", Presses::stop},
                                                               {"Stop twice", Presses::stopTwice},
                                                               {"Stop, then Reload", Presses::stopThenReload}};
    LoopbackHttpServer server;
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    const std::string shown = server.baseURL() + "/shown";
    for (const auto& [name, presses] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, shown, "Shown");
        std::size_t asked = server.requestCount("/shown");
        webkit_web_view_terminate_web_process(tab->webView());
        ASSERT_TRUE(runUntil([&] { return tab->isLoading.get(); })) << describe(*engine, *tab);
        engine->reloadOrStop();
        if (presses == Presses::stopTwice) {
            ASSERT_TRUE(runUntil([&] { return tab->isLoading.get(); })) << describe(*engine, *tab);
            engine->reloadOrStop();
        }
        if (presses == Presses::stopThenReload) {
            // As soon as the button shows Reload.
            ASSERT_TRUE(runUntil([&] { return !tab->isLoading.get(); })) << describe(*engine, *tab);
        }
        if (presses != Presses::stopThenReload)
            expectEndedErrorPageFor(*engine, *tab, server, shown, "/shown", asked);
        if (::testing::Test::HasFatalFailure())
            return;
        expectReloadShowsThePageAgain(*engine, *tab, server, shown, "/shown", "Shown", asked);
    }
}

// The user types an address while the page's script never yields; the tab ends the page's web
// process so as to carry the address out, and the user presses Stop while the address is asked for
// in the new one (before it reached the server, or while the server keeps its answer). The view
// holds no page any more: Stop leaves the tab on the error page for the page being left, with its
// Retry, never on an empty view under that page's labels; Reload then asks for that page afresh.
TEST(EndedWebProcessCommandTest, StopAfterTheTabEndedAnUnansweringPageLeavesTheErrorPageOrLoadsThePage)
{
    enum class Row { stopAtTheReplacement, stopOnceAskedFor, stopThenReload, sameSite };
    const std::vector<std::pair<std::string, Row>> rows = {
        {"Stop as the page is ended", Row::stopAtTheReplacement},
        {"Stop once the typed address reached its server", Row::stopOnceAskedFor},
        {"Stop, then Reload", Row::stopThenReload},
        {"an address of the same site, Stop", Row::sameSite},
    };
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    server.route("/spinner", htmlPage("<title>Spinner</title><p>spinner</p>"));
    server.route("/typed", LoopbackHttpServer::Response{200, "", {}, true});
    other.route("/typed", LoopbackHttpServer::Response{200, "", {}, true});
    const std::string shown = server.baseURL() + "/spinner";
    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        LoopbackHttpServer& typedServer = row == Row::sameSite ? server : other;
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        showPageAtRest(*engine, *tab, shown, "Spinner");
        std::size_t asked = server.requestCount("/spinner");
        std::size_t typedAsked = typedServer.requestCount("/typed");
        ASSERT_TRUE(makeThePageBusyForever(*tab, server));
        engine->navigate(typedServer.baseURL() + "/typed");
        ASSERT_TRUE(runUntil([&] { return toasts.saw(replacedText); })) << describeWithRequests(*engine, *tab, server);
        if (row == Row::stopOnceAskedFor) {
            ASSERT_TRUE(runUntil([&] { return typedServer.requestCount("/typed") > typedAsked; }, std::chrono::seconds(120)))
                << describeWithRequests(*engine, *tab, typedServer);
        }
        engine->reloadOrStop();
        if (row == Row::stopThenReload) {
            // As soon as the button shows Reload.
            ASSERT_TRUE(runUntil([&] { return !tab->isLoading.get(); })) << describe(*engine, *tab);
        } else
            expectEndedErrorPageFor(*engine, *tab, server, shown, "/spinner", asked);
        if (::testing::Test::HasFatalFailure())
            return;
        expectReloadShowsThePageAgain(*engine, *tab, server, shown, "/spinner", "Spinner", asked);
    }
}

// The page's web process ends after the user typed an address, once WebKit took it up and before
// its load started: no request for it went out, and nothing of it can have ended the process. The
// typed address is asked for again in a new web process and shown; no error page stands for it.
TEST(EndedWebProcessCommandTest, AnEndBeforeTheTypedAddressWentOutAsksForItAgain)
{
    enum class Typed { anotherSite, sameSite };
    const std::vector<std::pair<std::string, Typed>> rows = {{"another site", Typed::anotherSite},
                                                             {"the same site", Typed::sameSite}};
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    server.route("/typed", htmlPage("<title>Typed</title><p>typed</p>"));
    other.route("/typed", htmlPage("<title>Typed</title><p>typed</p>"));
    for (const auto& [name, typedSite] : rows) {
        SCOPED_TRACE(name);
        LoopbackHttpServer& typedServer = typedSite == Typed::anotherSite ? other : server;
        const std::string typed = typedServer.baseURL() + "/typed";
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/shown", "Shown");
        std::size_t asked = typedServer.requestCount("/typed");
        {
            // The tab has taken the navigation up, and its load has not started.
            WebKitWebView* view = tab->webView();
            AtNavigationDecision end([view] { webkit_web_view_terminate_web_process(view); }, view, typed);
            engine->navigate(typed);
            ASSERT_TRUE(runUntil([&] { return end.acted(); })) << describeWithRequests(*engine, *tab, typedServer);
        }
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "Typed") && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, typedServer);
        flushMainLoop(*engine);
        EXPECT_FALSE(tab->showsEnginePage()) << describe(*engine, *tab);
        EXPECT_NE(tab->tlsStatusText.get(), endedStatus) << describe(*engine, *tab);
        EXPECT_EQ(tab->urlString.get(), typed) << describe(*engine, *tab);
        EXPECT_EQ(engine->addressText.get(), typed) << describe(*engine, *tab);
        EXPECT_GT(typedServer.requestCount("/typed"), asked) << describeWithRequests(*engine, *tab, typedServer);
    }
}
