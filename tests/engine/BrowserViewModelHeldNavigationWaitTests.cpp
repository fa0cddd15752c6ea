#include "AtNavigationDecision.h"
#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

const std::string pageEndedText(BrowserViewModel::webProcessReplacedText);

} // namespace

// A page busy for a moment (2 s: WebKit still finds its web process responsive) when the user
// steps Back or types an address: the page is slow but answers, and is not ended; the step is
// carried out once the page is done.
TEST(HeldNavigationWaitTest, ASlowButAnsweringPageIsNotEndedForBack)
{
    enum class Step { back, typed };
    const std::vector<std::pair<std::string, Step>> rows = {{"Back", Step::back}, {"a typed address", Step::typed}};
    LoopbackHttpServer server;
    server.route("/first", htmlPage("<title>First</title><p>first</p>"));
    server.route("/slow", htmlPage("<title>Slow</title><p>slow</p>"));
    for (const auto& [name, step] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
        showPageAtRest(*engine, *tab, server.baseURL() + "/slow", "Slow");
        EXPECT_EQ(evaluateJavaScript(tab->webView(),
                                     "setTimeout(() => { const t = Date.now(); while (Date.now() - t < 2000) {} }, 0); 'ok'"),
                  "\"ok\"");
        if (step == Step::back)
            engine->goBack();
        else
            engine->navigate(server.baseURL() + "/first");
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "First") && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        EXPECT_FALSE(toasts.saw(pageEndedText)) << "a page busy for 2 s was ended | "
                                                << describeWithRequests(*engine, *tab, server);
    }
}

// The page shown (still loading, or loaded) asks before it is left; the user types an address on
// the same site and reads the question for 1 s, or for 7 s (longer than a held navigation is given
// to start on the same site), before answering. The user is asked once, and the page is not
// ended. Leave: the address is requested once and shown. Stay: the page stays, and the address is
// never requested.
TEST(HeldNavigationWaitTest, ALeavePageQuestionReadForLongIsAskedOnceAndItsAnswerCarriedOutOnce)
{
    struct Row {
        int readingMilliseconds;
        bool pageStillLoading;
        bool leave;
    };
    std::vector<Row> rows;
    for (bool leave : {true, false})
        for (bool loading : {true, false})
            for (int reading : {1000, 7000})
                rows.push_back({reading, loading, leave});
    const std::string asking = "<script>onbeforeunload = (event) => { event.preventDefault();"
                               " event.returnValue = 'leave?'; return 'leave?'; };</script>";
    LoopbackHttpServer server;
    server.route("/stall.png", LoopbackHttpServer::Response{200, "", {}, true});
    server.route("/loadedasker", htmlPage("<title>Asker</title><p>asker</p>" + asking));
    server.route("/asker", htmlPage("<title>Asker</title><p>asker</p><img src=\"/stall.png\">" + asking));
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.leave ? "Leave" : "Stay") + " after " + std::to_string(row.readingMilliseconds)
                     + " ms, the page " + (row.pageStillLoading ? "still loading" : "loaded"));
        const std::string target = "/target" + std::to_string(++number);
        server.route(target, htmlPage("<title>Target</title><p>target</p>"));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        int questions = 0;
        std::optional<Uuid> asked;
        auto token = engine->jsDialog.observe([&](const std::optional<JSDialogRequest>& request) {
            if (request && request->id != asked) {
                ++questions;
                asked = request->id;
            }
        });
        engine->navigate(server.baseURL() + (row.pageStillLoading ? "/asker" : "/loadedasker"));
        ASSERT_TRUE(runUntil([&] { return viewTitle(*tab) == "Asker" && tab->title.get() == "Asker"; }))
            << describeWithRequests(*engine, *tab, server);
        // A page asks before it is left only after the user acted in it.
        webkit_web_view_evaluate_javascript(tab->webView(), "document.body.click()", -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        flushMainLoop(*engine);
        if (row.pageStillLoading) {
            ASSERT_TRUE(webkit_web_view_is_loading(tab->webView())) << describeWithRequests(*engine, *tab, server);
        } else {
            ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << describeWithRequests(*engine, *tab, server);
        }

        engine->navigate(server.baseURL() + target);
        ASSERT_TRUE(runUntil([&] { return asked.has_value(); })) << describeWithRequests(*engine, *tab, server);
        watchFor(std::chrono::milliseconds(row.readingMilliseconds), [] { return false; });
        // Any further question gets the same answer, and is counted.
        const PageDialogAnswer answer = row.leave ? PageDialogAnswer::ok() : PageDialogAnswer::cancelled();
        Uuid answered = *asked;
        engine->answerPageDialog(answered, answer);
        auto answerMore = [&] {
            if (asked && *asked != answered) {
                answered = *asked;
                engine->answerPageDialog(answered, answer);
            }
            return false;
        };
        if (row.leave) {
            EXPECT_TRUE(runUntil([&] {
                answerMore();
                return showsAtRest(*tab, "Target") && !tab->holdsNavigation();
            })) << describeWithRequests(*engine, *tab, server);
        }
        watchFor(std::chrono::milliseconds(row.leave ? 1500 : 4000), answerMore);
        flushMainLoop(*engine);
        EXPECT_EQ(questions, 1) << "the user was asked again | " << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(server.requestCount(target), row.leave ? 1u : 0u) << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(viewTitle(*tab), row.leave ? "Target" : "Asker") << describeWithRequests(*engine, *tab, server);
        EXPECT_FALSE(tab->holdsNavigation()) << describeWithRequests(*engine, *tab, server);
        EXPECT_FALSE(toasts.saw(pageEndedText)) << describeWithRequests(*engine, *tab, server);
    }
}

// The browser is stopped for longer than a navigation is given to start (and started again) right
// after the user's step went to WebKit: what WebKit said meanwhile is heard before the step is
// judged, so the step is carried out once, never asked for again.
TEST(HeldNavigationWaitTest, AStepIsNotAskedForAgainAfterTheBrowserWasStoppedWhileItStarted)
{
    enum class Step { typed, back };
    const std::vector<std::pair<std::string, Step>> rows = {{"a typed address", Step::typed}, {"Back", Step::back}};
    LoopbackHttpServer server;
    server.route("/first", htmlPage("<title>First</title><p>first</p>"));
    server.route("/second", htmlPage("<title>Second</title><p>second</p>"));
    for (const auto& [name, step] : rows) {
        SCOPED_TRACE(name);
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/first", "First");
        showPageAtRest(*engine, *tab, server.baseURL() + "/second", "Second");
        std::size_t firstRequests = server.requestCount("/first");

        // The browser is held still, as by SIGSTOP and later SIGCONT, while WebKit's processes go
        // on: their messages wait when it resumes, and its own timers are all due.
        AtNavigationDecision pause([] { std::this_thread::sleep_for(HeldNavigation::startWait + std::chrono::seconds(1)); },
                                   tab->webView());
        if (step == Step::back)
            engine->goBack();
        else
            engine->navigate(server.baseURL() + "/first");
        ASSERT_TRUE(runUntil([&] { return pause.acted(); })) << describeWithRequests(*engine, *tab, server);
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "First") && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        flushMainLoop(*engine);
        // Back may show the page from WebKit's page cache, without a request.
        EXPECT_LE(server.requestCount("/first"), firstRequests + 1) << describeWithRequests(*engine, *tab, server);
        if (step == Step::typed) {
            EXPECT_EQ(server.requestCount("/first"), firstRequests + 1) << describeWithRequests(*engine, *tab, server);
        }
    }
}

// A page that hangs while it floods the browser with what WebKit tells it at each turn of its loop,
// when the user types an address: WebKit's messages keep the browser's main loop busy, and the
// step is still carried out. The page starts its loop of its own accord (once the server says
// so), without a gesture of the user's.
TEST(HeldNavigationWaitTest, APageFloodingTheBrowserWhileItHangsDoesNotKeepATypedAddressOff)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a new title", "document.title = 'Flood ' + (i % 1000);"},
        {"a new fragment", "location.hash = 'f' + i;"},
        {"a replaced entry", "try { history.replaceState(null, '', '/flood?' + i); } catch (e) {}"},
    };
    for (const auto& [name, step] : rows) {
        SCOPED_TRACE(name);
        LoopbackHttpServer server;
        // Its last word before the loop is a request that returns only once the server has it.
        server.route("/flood", htmlPage("<title>Flood</title><p>flood</p><script>"
                                        "const poll = setInterval(() => fetch('/go').then((r) => r.text()).then((t) => {"
                                        " if (t !== 'go') return; clearInterval(poll);"
                                        " const started = new XMLHttpRequest(); started.open('GET', '/started', false);"
                                        " started.send(); for (let i = 0;; ++i) { " + step + " } }), 50);</script>"));
        server.route("/go", htmlPage("wait"));
        server.route("/started", htmlPage("started"));
        server.route("/target", htmlPage("<title>Target</title><p>target</p>"));
        auto engine = makePlainHttpTestEngine();
        auto tab = engine->activeTab();
        showPageAtRest(*engine, *tab, server.baseURL() + "/flood", "Flood");
        server.route("/go", htmlPage("go"));
        ASSERT_TRUE(runUntil([&] { return server.wasRequested("/started"); })) << describeWithRequests(*engine, *tab, server);
        engine->navigate(server.baseURL() + "/target");
        EXPECT_TRUE(runUntil([&] { return showsAtRest(*tab, "Target") && !tab->holdsNavigation(); }))
            << describeWithRequests(*engine, *tab, server);
        EXPECT_EQ(server.requestCount("/target"), 1u) << describeWithRequests(*engine, *tab, server);
    }
}
