#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

const std::string heldAttackReplacedText = "The page stopped responding: it was ended so that the tab could go on";

// The address of a history entry, or "" for none.
std::string entryAddress(WebKitBackForwardListItem* item)
{
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    return std::string(uri ? uri : "");
}

} // namespace

// A page that stops loads (window.stop()) after the user's navigation reached the policy, or that
// never returns from its beforeunload handler: the typed address must still be carried out (or,
// at the least, the tab must not hold it for ever, refusing the page's own navigations).
TEST(HeldNavigationAttack, APageStoppingOrHangingAfterThePolicyKeepsTheTypedAddressOff)
{
    struct Row {
        std::string name;
        std::string script;
    };
    const std::vector<Row> rows = {
        {"window.stop() every few ms", "setInterval(() => window.stop(), 1);"},
        {"window.stop() in beforeunload", "addEventListener('beforeunload', () => { window.stop(); });"},
        {"a beforeunload that never returns", "addEventListener('beforeunload', () => { for (;;) {} });"},
    };
    LoopbackHttpServer server;
    server.route("/target", htmlPage("<title>Target</title><p>target</p>"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.route("/hostile", htmlPage("<title>Hostile</title><p>hostile</p><script>" + row.script + "</script>"));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/hostile", "Hostile");
        engine->navigate(server.baseURL() + "/target");
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "Target"); })) << describeWithRequests(*engine, *tab, server);
        // Whatever became of it, the tab must not hold the navigation for ever.
        EXPECT_TRUE(runUntil([&] { return !tab->holdsNavigation(); })) << describeWithRequests(*engine, *tab, server);
    }
}

// The page replaces its fragment on a timer (one step may be on its way when the user acts); the
// user steps Back one entry, or types an address. The user's navigation is carried out (a step of
// the page's let through before the hold began must not make the tab give the user's up).
TEST(HeldNavigationStepAttack, APageReplacingItsFragmentKeepsOffTheUsersNavigation)
{
    enum class Step { back, typed };
    struct Row {
        std::string name;
        int interval;
        Step step;
    };
    const std::vector<Row> rows = {{"every 25 ms, Back", 25, Step::back},
                                   {"every 1 ms, Back", 1, Step::back},
                                   {"every 1 ms, a typed address", 1, Step::typed}};
    LoopbackHttpServer server;
    server.route("/a", htmlPage("<title>A</title><p>a</p>"));
    server.route("/x", htmlPage("<title>X</title><p>x</p>"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.route("/h", htmlPage("<title>H</title><p>h</p><script>let n = 0;"
                                    "setInterval(() => { location.replace('#' + (++n)); }, "
                                    + std::to_string(row.interval) + ");</script>"));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        showPageAtRest(*engine, *tab, server.baseURL() + "/a", "A");
        showPageAtRest(*engine, *tab, server.baseURL() + "/x", "X");
        showPageAtRest(*engine, *tab, server.baseURL() + "/h", "H");
        ASSERT_TRUE(runUntil([&] { return viewAddress(*tab).find("#3") != std::string::npos; }))
            << describeWithRequests(*engine, *tab, server);
        std::size_t before = server.requestCount("/x");
        if (row.step == Step::back)
            engine->goBack();
        else
            engine->navigate(server.baseURL() + "/x");
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "X"); }))
            << describeWithRequests(*engine, *tab, server) << " | page ended: " << toasts.saw(heldAttackReplacedText)
            << " | /x asked again: " << (server.requestCount("/x") > before);
    }
}

// Legitimate pages that navigate themselves in answer to the user's own step in their document (a
// history step to one of their entries, a typed fragment): the page's navigation goes through.
TEST(HeldNavigationStepAttack, APagesOwnNavigationAnsweringTheUsersSameDocumentStepGoesThrough)
{
    enum class Step { back, typedFragment, backFromAnotherPage };
    struct Row {
        std::string name;
        std::string script;
        Step step;
    };
    const std::vector<Row> rows = {
        {"popstate after Back to a pushed entry",
         "history.pushState({}, '', '/spa?inner'); addEventListener('popstate', () => location.replace('/after'));",
         Step::back},
        {"hashchange after a typed fragment", "addEventListener('hashchange', () => location.replace('/after'));",
         Step::typedFragment},
        {"a page that navigates itself as it loads or is shown again, reached by Back",
         "if (sessionStorage.getItem('seen')) location.replace('/after'); else sessionStorage.setItem('seen', '1');"
         "addEventListener('pageshow', (event) => { if (event.persisted) location.replace('/after'); });",
         Step::backFromAnotherPage},
    };
    LoopbackHttpServer server;
    server.route("/a", htmlPage("<title>A</title><p>a</p>"));
    server.route("/after", htmlPage("<title>After</title><p>after</p>"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.route("/spa", htmlPage("<title>Spa</title><p>spa</p><script>" + row.script + "</script>",
                                      {{"Cache-Control", "no-store"}}));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/a", "A");
        showPageAtRest(*engine, *tab, server.baseURL() + "/spa", "Spa");
        std::size_t before = server.requestCount("/after");
        if (row.step == Step::back) {
            ASSERT_TRUE(runUntil([&] { return viewAddress(*tab).ends_with("?inner"); }));
            flushMainLoop(*engine);
            engine->goBack();
        } else if (row.step == Step::backFromAnotherPage) {
            showPageAtRest(*engine, *tab, server.baseURL() + "/a", "A");
            engine->goBack();
        } else
            engine->navigate(server.baseURL() + "/spa#go");
        EXPECT_TRUE(runUntil([&] { return server.requestCount("/after") > before && showsAtRest(*tab, "After"); }))
            << describeWithRequests(*engine, *tab, server);
    }
}

// A page shows a dialog; the user navigates, waits past the grace, then answers the dialog. The
// page waited on the user and is not unresponsive: it must not be ended (no toast), whether the
// script after its dialog finishes at once or does a little work.
TEST(HeldNavigationAttack, AnsweringAPageDialogAfterTheGraceDoesNotEndThePage)
{
    struct Row {
        std::string name;
        int workAfterDialogMs;
    };
    const std::vector<Row> rows = {{"nothing after the dialog", 0}, {"400 ms of work after the dialog", 400}};
    LoopbackHttpServer server;
    server.route("/target", htmlPage("<title>Target</title><p>target</p>"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.route("/asker", htmlPage("<title>Asker</title><p>asker</p><script>"
                                        "setInterval(() => { if (!window.ask) return; window.ask = false;"
                                        " alert('hello'); const t = Date.now(); while (Date.now() - t < "
                                        + std::to_string(row.workAfterDialogMs) + ") {} }, 20);</script>"));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        std::optional<Uuid> asked;
        auto token = engine->jsDialog.observe([&](const std::optional<JSDialogRequest>& request) {
            if (request)
                asked = request->id;
        });
        showPageAtRest(*engine, *tab, server.baseURL() + "/asker", "Asker");
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "window.ask = true; 'ok'"), "\"ok\"");
        ASSERT_TRUE(runUntil([&] { return asked.has_value(); }));
        engine->navigate(server.baseURL() + "/target");
        // The user reads the dialog for a while.
        EXPECT_FALSE(watchFor(std::chrono::milliseconds(4000),
                              [&] { return toasts.saw(std::string(heldAttackReplacedText)); }))
            << describeWithRequests(*engine, *tab, server);
        ASSERT_TRUE(engine->answerPageDialog(*asked, PageDialogAnswer::ok()));
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "Target"); })) << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        EXPECT_FALSE(toasts.saw(std::string(heldAttackReplacedText))) << describeWithRequests(*engine, *tab, server);
    }
}

// The user's navigation ends without a new page (204, a download, a cross-site redirect to 204,
// Stop on a stalled server): the page shown goes on, and its own later navigation goes through.
TEST(HeldNavigationAttack, ThePagesOwnNavigationGoesThroughOnceTheHeldOneEndedWithoutACommit)
{
    enum class How { wait, stop };
    struct Row {
        std::string name;
        std::string path;
        How how;
    };
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    other.route("/nocontent", LoopbackHttpServer::Response{204, "", {}});
    server.route("/nocontent", LoopbackHttpServer::Response{204, "", {}});
    server.route("/file", LoopbackHttpServer::Response{200, "data",
                                                       {{"Content-Type", "application/octet-stream"},
                                                        {"Content-Disposition", "attachment; filename=\"a.bin\""}}});
    server.route("/redirect", LoopbackHttpServer::Response{302, "", {{"Location", other.baseURL() + "/nocontent"}}});
    server.route("/stall", LoopbackHttpServer::Response{200, "", {}, true});
    server.route("/own", htmlPage("<title>Own</title><p>own</p>"));
    server.route("/pager", htmlPage("<title>Pager</title><p>pager</p><script>setInterval(() => {"
                                    " if (window.go) { window.go = false; location = '/own'; } }, 20);</script>"));
    const std::vector<Row> rows = {
        {"204", "/nocontent", How::wait},
        {"a download", "/file", How::wait},
        {"a cross-site redirect to 204", "/redirect", How::wait},
        {"Stop on a stalled server", "/stall", How::stop},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/pager", "Pager");
        std::size_t before = server.requestCount(row.path);
        engine->navigate(server.baseURL() + row.path);
        ASSERT_TRUE(runUntil([&] { return server.requestCount(row.path) > before; }))
            << describeWithRequests(*engine, *tab, server);
        if (row.how == How::stop) {
            ASSERT_TRUE(runUntil([&] { return webkit_web_view_is_loading(tab->webView()); }));
            engine->reloadOrStop();
        }
        // Once the tab let the user's navigation go (the page may still be the one that ended it,
        // for a moment).
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        ASSERT_EQ(viewTitle(*tab), "Pager") << describeWithRequests(*engine, *tab, server);
        std::size_t own = server.requestCount("/own");
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "window.go = true; 'ok'"), "\"ok\"");
        EXPECT_TRUE(runUntil([&] { return server.requestCount("/own") > own && showsAtRest(*tab, "Own"); }))
            << describeWithRequests(*engine, *tab, server);
    }
}

// A page whose script never yields is left by Back and by Forward too, as by a typed address. The
// step stays a step in the new web process: the history reads as after it (nothing added, the page
// left one step away), and the answer to a posted form is never fetched by GET in its place.
TEST(HeldNavigationStepAttack, ABusyPageIsLeftByBackAndForward)
{
    enum class Step { back, forward, backToAPostedAnswer };
    const std::vector<std::pair<std::string, Step>> rows
        = {{"Back", Step::back}, {"Forward", Step::forward}, {"Back to a posted answer", Step::backToAPostedAnswer}};
    LoopbackHttpServer server;
    server.route("/first", htmlPage("<title>First</title><p>first</p>"));
    server.route("/spinner", htmlPage("<title>Spinner</title><p>spinner</p>"));
    server.route("/last", htmlPage("<title>Last</title><p>last</p>"));
    server.route("/form", htmlPage("<title>Form</title><form id=\"f\" method=\"post\" action=\"/result\">"
                                   "<input name=\"q\" value=\"x\"></form>"));
    server.route("/result", htmlPage("<title>Result</title><p>result</p>", {{"Cache-Control", "no-store"}}));
    for (const auto& [name, step] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        std::string expected = "First";
        if (step == Step::backToAPostedAnswer) {
            showPageAtRest(*engine, *tab, server.baseURL() + "/form", "Form");
            EXPECT_EQ(evaluateJavaScript(tab->webView(), "document.getElementById('f').submit(); 'ok'"), "\"ok\"");
            ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "Result"); })) << describeWithRequests(*engine, *tab, server);
            expected = "Result";
        } else
            showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
        showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
        if (step == Step::forward) {
            showPageAtRest(*engine, *tab, server.baseURL() + "/last", "Last");
            engine->goBack();
            ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "Spinner"); })) << describeWithRequests(*engine, *tab, server);
            flushMainLoop(*engine);
            expected = "Last";
        }
        WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(tab->webView());
        unsigned entries = webkit_back_forward_list_get_length(history);
        std::size_t answersFetched = server.requestCount("/result");
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "setTimeout(() => { for (;;) {} }, 0); 'ok'"), "\"ok\"");
        if (step == Step::forward)
            engine->goForward();
        else
            engine->goBack();
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, expected) && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        EXPECT_TRUE(toasts.saw(heldAttackReplacedText)) << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(webkit_back_forward_list_get_length(history), entries) << describeWithRequests(*engine, *tab, server);
        std::string pageLeft = server.baseURL() + "/spinner";
        if (step == Step::forward) {
            EXPECT_EQ(entryAddress(webkit_back_forward_list_get_back_item(history)), pageLeft);
            EXPECT_EQ(webkit_back_forward_list_get_forward_item(history), nullptr);
        } else
            EXPECT_EQ(entryAddress(webkit_back_forward_list_get_forward_item(history)), pageLeft);
        if (step == Step::backToAPostedAnswer) {
            // WebKit posts the form again, as for any Back to an answer it did not keep.
            EXPECT_LE(server.requestCount("/result"), answersFetched + 1) << describeWithRequests(*engine, *tab, server);
            for (const auto& request : server.requests())
                EXPECT_FALSE(request.method == "GET" && request.target == "/result")
                    << "the posted answer's address was fetched by GET | " << describeWithRequests(*engine, *tab, server);
        }
    }
}

// A tab closed while its held navigation is checked on, or from the toast that tells its page was
// ended, goes quietly: no toast after it is gone, no warning, no crash.
TEST(HeldNavigationAttack, ClosingATabWhileItsHeldNavigationIsCheckedIsQuiet)
{
    enum class When { atOnce, fromTheToast };
    const std::vector<std::pair<std::string, When>> rows = {{"at once", When::atOnce},
                                                            {"from the toast", When::fromTheToast}};
    LoopbackHttpServer server;
    server.route("/spinner", htmlPage("<title>Spinner</title><p>spinner</p>"));
    server.route("/target", htmlPage("<title>Target</title><p>target</p>"));
    for (const auto& [name, when] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto kept = engine->openNewTab(std::nullopt, false);
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "setTimeout(() => { for (;;) {} }, 0); 'ok'"), "\"ok\"");
        Uuid closing = tab->id;
        int toastsSeen = 0;
        auto token = engine->toastMessage.observe([&](const std::optional<std::string>& text) {
            if (text != heldAttackReplacedText)
                return;
            ++toastsSeen;
            if (when == When::fromTheToast)
                engine->closeTab(closing);
        });
        engine->navigate(server.baseURL() + "/target");
        std::weak_ptr<BrowserTab> weakTab = tab;
        tab.reset();
        if (when == When::atOnce) {
            engine->closeTab(closing);
            EXPECT_FALSE(watchFor(std::chrono::milliseconds(4000), [&] { return toastsSeen > 0; }));
        } else {
            ASSERT_TRUE(runUntil([&] { return toastsSeen > 0; }));
            watchFor(std::chrono::milliseconds(1000), [] { return false; });
        }
        flushMainLoop(*engine);
        EXPECT_LE(toastsSeen, 1);
        EXPECT_TRUE(runUntil([&] { return weakTab.expired(); }));
        EXPECT_EQ(server.requestCount("/target"), 0u);
    }
}

// A page whose script never yields is left for a search and for an address on another site.
TEST(HeldNavigationAttack, ABusyPageIsLeftForASearchAndForAnotherSite)
{
    enum class Step { search, otherSite };
    const std::vector<std::pair<std::string, Step>> rows = {{"a search", Step::search},
                                                            {"another site", Step::otherSite}};
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    server.route("/spinner", htmlPage("<title>Spinner</title><p>spinner</p>"));
    other.route("/target", htmlPage("<title>Target</title><p>target</p>"));
    for (const auto& [name, step] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "setTimeout(() => { for (;;) {} }, 0); 'ok'"), "\"ok\"");
        if (step == Step::search) {
            engine->navigate("held navigation words");
            EXPECT_TRUE(runUntil([&] {
                return loadEnded(*tab) && tab->showsEnginePage() && tab->lastSearchQuery.get().has_value()
                    && viewTitle(*tab) != "Spinner";
            })) << describeWithRequests(*engine, *tab, server);
        } else {
            engine->navigate(other.baseURL() + "/target");
            EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "Target"); })) << describeWithRequests(*engine, *tab, server);
        }
    }
}

// The user answers Stay to a leave-page question: the page's own later navigation goes through.
TEST(HeldNavigationAttack, AfterStayThePagesOwnNavigationGoesThrough)
{
    LoopbackHttpServer server;
    server.route("/target", htmlPage("<title>Target</title><p>target</p>"));
    server.route("/own", htmlPage("<title>Own</title><p>own</p>"));
    server.route("/stayer", htmlPage("<title>Stayer</title><p>stayer</p><script>"
                                     "onbeforeunload = (event) => { if (window.left) return; event.preventDefault();"
                                     " event.returnValue = 'stay'; return 'stay'; };"
                                     "setInterval(() => { if (window.go) { window.go = false; window.left = true;"
                                     " location = '/own'; } }, 20);</script>"));
    auto engine = makePlainHttpTestEngine();
    auto tab = engine->activeTab();
    showPageAtRest(*engine, *tab, server.baseURL() + "/stayer", "Stayer");
    webkit_web_view_evaluate_javascript(tab->webView(), "document.body.click()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    flushMainLoop(*engine);
    engine->navigate(server.baseURL() + "/target");
    ASSERT_TRUE(runUntil([&] { return engine->jsDialog.get().has_value(); })) << describeWithRequests(*engine, *tab, server);
    ASSERT_TRUE(engine->answerPageDialog(engine->jsDialog.get()->id, PageDialogAnswer::cancelled()));
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->holdsNavigation(); })) << describeWithRequests(*engine, *tab, server);
    EXPECT_EQ(viewTitle(*tab), "Stayer");
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "window.go = true; 'ok'"), "\"ok\"");
    EXPECT_TRUE(runUntil([&] { return server.requestCount("/own") > 0 && showsAtRest(*tab, "Own"); }))
        << describeWithRequests(*engine, *tab, server);
    EXPECT_FALSE(server.wasRequested("/target"));
}

// A single-page application whose address was pushed: a typed fragment of that address is a step
// within the page, and the page's own navigation in answer to it goes through.
TEST(HeldNavigationStepAttack, ATypedFragmentOfAPushedAddressLetsThePageGoOn)
{
    LoopbackHttpServer server;
    server.route("/a", htmlPage("<title>A</title><p>a</p>"));
    server.route("/after", htmlPage("<title>After</title><p>after</p>"));
    server.route("/spa/inner", htmlPage("<title>Inner</title><p>inner</p>"));
    server.route("/spa", htmlPage("<title>Spa</title><p>spa</p><script>history.pushState({}, '', '/spa/inner');"
                                  "addEventListener('hashchange', () => { if (window.follow) location.replace('/after'); });"
                                  "</script>",
                                  {{"Cache-Control", "no-store"}}));
    auto engine = makePlainHttpTestEngine();
    auto tab = engine->activeTab();
    showPageAtRest(*engine, *tab, server.baseURL() + "/a", "A");
    showPageAtRest(*engine, *tab, server.baseURL() + "/spa", "Spa");
    ASSERT_TRUE(runUntil([&] { return viewAddress(*tab).ends_with("/spa/inner"); }));
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "window.follow = true; 'ok'"), "\"ok\"");
    flushMainLoop(*engine);
    engine->navigate(server.baseURL() + "/spa/inner#go");
    EXPECT_TRUE(runUntil([&] { return server.requestCount("/after") > 0 && showsAtRest(*tab, "After"); }))
        << describeWithRequests(*engine, *tab, server);
    EXPECT_TRUE(runUntil([&] { return !tab->holdsNavigation(); })) << describeWithRequests(*engine, *tab, server);
}

// The user steps Back or Forward from a page that stops loads: the step is carried out, or at the
// least ends; the tab does not spin, holding it (refusing the page's navigations), for ever.
TEST(HeldNavigationStepAttack, BackFromAPageStoppingLoadsEnds)
{
    enum class Step { back, forward };
    struct Row {
        std::string name;
        bool noStore;
        std::string script;
        Step step;
    };
    const std::string everyMs = "setInterval(() => window.stop(), 1);";
    const std::vector<Row> rows = {
        {"Back to a cached page, stop every ms", false, everyMs, Step::back},
        {"Back to a no-store page, stop every ms", true, everyMs, Step::back},
        {"Forward to a no-store page, stop every ms", true, everyMs, Step::forward},
        {"Back to a no-store page, stop in beforeunload", true,
         "addEventListener('beforeunload', () => { window.stop(); });", Step::back},
    };
    LoopbackHttpServer server;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::string, std::string>> headers;
        if (row.noStore)
            headers.emplace_back("Cache-Control", "no-store");
        server.route("/first", htmlPage("<title>First</title><p>first</p>", headers));
        server.route("/hostile", htmlPage("<title>Hostile</title><p>hostile</p><script>" + row.script + "</script>"));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        std::string expected = "First";
        if (row.step == Step::back) {
            showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
            showPageAtRest(*engine, *tab, server.baseURL() + "/hostile", "Hostile");
            engine->goBack();
        } else {
            showPageAtRest(*engine, *tab, server.baseURL() + "/hostile", "Hostile");
            showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
            engine->goBack();
            ASSERT_TRUE(runUntil([&] { return showsAtRest(*tab, "Hostile") && !tab->holdsNavigation(); }))
                << describeWithRequests(*engine, *tab, server);
            flushMainLoop(*engine);
            engine->goForward();
        }
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, expected) && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
    }
}

// A new tab's web view has no web process until its first load: WebKit starts one before it puts
// the typed address to the policy, and the view is at rest meanwhile. The address stays held all
// that while, so a page (the tab's opener) cannot replace it before it starts.
TEST(HeldNavigationAttack, ANewTabHoldsTheTypedAddressWhileItsWebProcessStarts)
{
    LoopbackHttpServer server;
    server.route("/typed", htmlPage("<title>Typed</title><p>typed</p>"));
    auto engine = makePlainHttpTestEngine();
    // A web process may start at once (one left from an earlier view): a few new tabs.
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        auto tab = engine->openNewTab(std::nullopt, true);
        const std::string typed = server.baseURL() + "/typed?" + std::to_string(attempt);
        const auto asked = std::chrono::steady_clock::now();
        engine->navigate(typed);
        bool letGoEarly = false;
        ASSERT_TRUE(runUntil([&] {
            // On a loaded machine a web process may take longer than the tab's wait to start: a
            // hold let go after that wait says nothing.
            if (!tab->holdsNavigation() && std::chrono::steady_clock::now() - asked < HeldNavigation::takeUpWait)
                letGoEarly = true;
            return letGoEarly || server.requestCount("/typed?" + std::to_string(attempt)) > 0;
        }));
        EXPECT_FALSE(letGoEarly) << describeWithRequests(*engine, *tab, server);
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "Typed") && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
    }
}

// A single-page application that answers Back to one of its entries by pushing the route it
// chooses (a guard): the step is done; the page is neither stepped again nor ended.
TEST(HeldNavigationStepAttack, BackToAPushedEntryThatThePageAnswersWithPushStateIsDone)
{
    LoopbackHttpServer server;
    server.route("/a", htmlPage("<title>A</title><p>a</p>"));
    server.route("/spa", htmlPage("<title>Spa</title><p>spa</p><script>window.pops = 0;"
                                  "history.pushState({}, '', '/spa?inner');"
                                  "addEventListener('popstate', () => { ++window.pops;"
                                  " history.pushState({}, '', '/spa?routed'); });</script>",
                                  {{"Cache-Control", "no-store"}}));
    auto engine = makePlainHttpTestEngine();
    auto tab = engine->activeTab();
    Recorder<std::optional<std::string>> toasts(engine->toastMessage);
    showPageAtRest(*engine, *tab, server.baseURL() + "/a", "A");
    showPageAtRest(*engine, *tab, server.baseURL() + "/spa", "Spa");
    ASSERT_TRUE(runUntil([&] { return viewAddress(*tab).ends_with("?inner"); }));
    flushMainLoop(*engine);
    engine->goBack();
    ASSERT_TRUE(runUntil([&] { return viewAddress(*tab).ends_with("?routed"); })) << describeWithRequests(*engine, *tab, server);
    EXPECT_TRUE(runUntil([&] { return !tab->holdsNavigation() && loadEnded(*tab); }))
        << describeWithRequests(*engine, *tab, server);
    watchFor(std::chrono::milliseconds(4000), [] { return false; });
    flushMainLoop(*engine);
    EXPECT_FALSE(toasts.saw(heldAttackReplacedText)) << describeWithRequests(*engine, *tab, server);
    EXPECT_EQ(server.requestCount("/spa"), 1u) << describeWithRequests(*engine, *tab, server);
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "String(window.pops)"), "\"1\"") << describeWithRequests(*engine, *tab, server);
    EXPECT_EQ(viewTitle(*tab), "Spa") << describeWithRequests(*engine, *tab, server);
}

// A router that answers the user's Back within its page by replacing the fragment (or the
// address) with the route it chooses: the step is done once; the page is neither stepped again
// nor ended.
TEST(HeldNavigationStepAttack, BackWithinAPageThatRoutesInAnswerIsDone)
{
    struct Row {
        std::string name;
        std::string script;
        std::string endsWith;
    };
    const std::vector<Row> rows = {
        {"hashchange replaces the fragment",
         "addEventListener('load', () => setTimeout(() => { location.hash = 'one'; }, 0));"
         "addEventListener('hashchange', () => { ++window.routes;"
         " if (location.hash === '') location.replace('#home'); });",
         "#home"},
        {"popstate replaces the fragment",
         "history.pushState({}, '', '/spa?inner'); addEventListener('popstate', () => { ++window.routes;"
         " if (location.hash !== '#routed') location.replace('#routed'); });",
         "#routed"},
        {"popstate replaces the state",
         "history.pushState({}, '', '/spa?inner'); addEventListener('popstate', () => { ++window.routes;"
         " history.replaceState({}, '', '/spa?routed'); });",
         "?routed"},
    };
    LoopbackHttpServer server;
    server.route("/a", htmlPage("<title>A</title><p>a</p>"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.route("/spa", htmlPage("<title>Spa</title><p>spa</p><script>window.routes = 0;" + row.script
                                          + "</script>",
                                      {{"Cache-Control", "no-store"}}));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        showPageAtRest(*engine, *tab, server.baseURL() + "/a", "A");
        std::size_t before = server.requestCount("/spa");
        showPageAtRest(*engine, *tab, server.baseURL() + "/spa", "Spa");
        ASSERT_TRUE(runUntil([&] {
            return (viewAddress(*tab).ends_with("?inner") || viewAddress(*tab).ends_with("#one"))
                && !tab->holdsNavigation();
        }));
        flushMainLoop(*engine);
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "window.routes = 0; 'ok'"), "\"ok\"");
        engine->goBack();
        EXPECT_TRUE(runUntil([&] { return viewAddress(*tab).ends_with(row.endsWith); }))
            << describeWithRequests(*engine, *tab, server);
        EXPECT_TRUE(runUntil([&] { return !tab->holdsNavigation() && loadEnded(*tab); }))
            << describeWithRequests(*engine, *tab, server);
        watchFor(std::chrono::milliseconds(4000), [] { return false; });
        flushMainLoop(*engine);
        EXPECT_FALSE(toasts.saw(heldAttackReplacedText)) << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(server.requestCount("/spa") - before, 1u) << describeWithRequests(*engine, *tab, server);
        // The router heard the step, and at most its own route after it.
        std::string routes = evaluateJavaScript(tab->webView(), "String(window.routes)");
        EXPECT_TRUE(routes == "\"1\"" || routes == "\"2\"") << "routes " << routes << " | "
                                                               << describeWithRequests(*engine, *tab, server);
    }
}

// The web process ends (a crash, or ended for its memory) after the user typed an address and
// before WebKit took it up: nothing starts it then. It is asked for again, in a new web process.
TEST(HeldNavigationAttack, ATypedAddressWhoseWebProcessEndsBeforeItIsTakenUpIsCarriedOut)
{
    enum class Where { newTab, shownPage };
    const std::vector<std::pair<std::string, Where>> rows = {{"a new tab", Where::newTab},
                                                             {"a tab showing a page", Where::shownPage}};
    LoopbackHttpServer server;
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    server.route("/typed", htmlPage("<title>Typed</title><p>typed</p>"));
    for (const auto& [name, where] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        if (where == Where::newTab)
            tab = engine->openNewTab(std::nullopt, true);
        else
            showPageAtRest(*engine, *tab, server.baseURL() + "/shown", "Shown");
        engine->navigate(server.baseURL() + "/typed");
        ASSERT_TRUE(tab->holdsNavigation());
        webkit_web_view_terminate_web_process(tab->webView());
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "Typed") && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        EXPECT_FALSE(tab->isLoading.get()) << describeWithRequests(*engine, *tab, server);
    }
}

// The same for Home: the start page comes, and the tab comes to rest on it.
TEST(HeldNavigationAttack, HomeWhoseWebProcessEndsBeforeItIsTakenUpIsCarriedOut)
{
    LoopbackHttpServer server;
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    auto engine = makePlainHttpTestEngine();
    auto tab = engine->activeTab();
    showPageAtRest(*engine, *tab, server.baseURL() + "/shown", "Shown");
    engine->goHome();
    ASSERT_TRUE(tab->holdsNavigation());
    webkit_web_view_terminate_web_process(tab->webView());
    EXPECT_TRUE(runUntil([&] {
        return loadEnded(*tab) && !tab->holdsNavigation() && tab->isStartPage.get() && tab->showsEnginePage();
    })) << describeWithRequests(*engine, *tab, server);
    flushMainLoop(*engine);
    EXPECT_FALSE(tab->isLoading.get()) << describeWithRequests(*engine, *tab, server);
}

// The web process ends of its own (a crash, its memory, another program) with nothing to ask for
// again: under a page shown, or after WebKit took up a typed address (which may be what ended
// it). The tab does not stay on an empty view under the page's labels: an error page says what
// happened, for the address concerned, and the tab comes to rest. The start page is shown again.
TEST(HeldNavigationAttack, APageWhoseWebProcessEndsOfItsOwnGivesWayToAnErrorPage)
{
    enum class Where { shownPage, typedAddressUnderWay, startPage };
    const std::vector<std::pair<std::string, Where>> rows = {{"a page shown", Where::shownPage},
                                                             {"a typed address under way", Where::typedAddressUnderWay},
                                                             {"the start page", Where::startPage}};
    LoopbackHttpServer server;
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    server.route("/stalled", LoopbackHttpServer::Response{200, "", {}, true});
    const std::string endedStatus = "Navigation failed: " + std::string(BrowserViewModel::webProcessEndedText);
    for (const auto& [name, where] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        std::string concerned;
        if (where != Where::startPage) {
            concerned = server.baseURL() + "/shown";
            showPageAtRest(*engine, *tab, concerned, "Shown");
        }
        if (where == Where::typedAddressUnderWay) {
            concerned = server.baseURL() + "/stalled";
            std::size_t before = server.requestCount("/stalled");
            engine->navigate(concerned);
            // The request went out, and the tab heard that its load started (WebKit may tell it
            // after the server has the request): it is under way.
            ASSERT_TRUE(runUntil([&] { return server.requestCount("/stalled") > before && tab->mainFrameLoadIsProvisional(); }))
                << describeWithRequests(*engine, *tab, server);
        }
        webkit_web_view_terminate_web_process(tab->webView());
        if (where == Where::startPage) {
            EXPECT_TRUE(runUntil([&] { return showsStartPage(*engine, *tab) && !tab->holdsNavigation(); }))
                << describeWithRequests(*engine, *tab, server);
            continue;
        }
        EXPECT_TRUE(runUntil([&] {
            return loadEnded(*tab) && !tab->holdsNavigation() && tab->showsEnginePage()
                && tab->tlsStatusText.get() == endedStatus && shownText(*tab).find(concerned) != std::string::npos;
        })) << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        EXPECT_FALSE(tab->isLoading.get()) << describeWithRequests(*engine, *tab, server);
    }
}
