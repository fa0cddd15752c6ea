#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"

#include <chrono>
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
