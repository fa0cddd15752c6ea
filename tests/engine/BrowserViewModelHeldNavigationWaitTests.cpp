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

const std::string heldWaitReplacedText = "The page stopped responding: it was ended so that the tab could go on";

std::string heldWaitState(const BrowserViewModel& engine, const BrowserTab& tab, const LoopbackHttpServer& server)
{
    std::string targets;
    for (const auto& request : server.requests())
        if (!request.target.starts_with("/favicon"))
            targets += request.method + " " + request.target + ", ";
    return "web view: " + viewAddress(tab) + " titled '" + viewTitle(tab) + "' | tab title: '" + tab.title.get()
        + "' | field: " + engine.addressText.get()
        + " | loading: " + (webkit_web_view_is_loading(tab.webView()) ? "yes" : "no")
        + " | holds navigation: " + (tab.holdsNavigation() ? "yes" : "no")
        + " | can go back: " + (webkit_web_view_can_go_back(tab.webView()) ? "yes" : "no")
        + " | can go forward: " + (webkit_web_view_can_go_forward(tab.webView()) ? "yes" : "no")
        + " | requests: " + targets;
}

void heldWaitShow(BrowserViewModel& engine, BrowserTab& tab, const std::string& address, const std::string& title)
{
    std::uint64_t generation = tab.navigationGeneration();
    engine.navigate(address);
    ASSERT_TRUE(runUntilPageLoaded(tab, generation));
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == title && viewTitle(tab) == title && loadEnded(tab); }));
}

std::shared_ptr<BrowserViewModel> heldWaitEngine()
{
    auto engine = makeTestEngine();
    engine->httpsOnlyEnabled.set(false);
    auto tab = engine->activeTab();
    EXPECT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    return engine;
}

bool heldWaitShows(const BrowserTab& tab, const std::string& title)
{
    return viewTitle(tab) == title && tab.title.get() == title && loadEnded(tab);
}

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
        auto engine = heldWaitEngine();
        auto tab = engine->activeTab();
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        heldWaitShow(*engine, *tab, server.baseURL() + "/first", "First");
        heldWaitShow(*engine, *tab, server.baseURL() + "/slow", "Slow");
        EXPECT_EQ(evaluateJavaScript(tab->webView(),
                                     "setTimeout(() => { const t = Date.now(); while (Date.now() - t < 2000) {} }, 0); 'ok'"),
                  "\"ok\"");
        if (step == Step::back)
            engine->goBack();
        else
            engine->navigate(server.baseURL() + "/first");
        EXPECT_TRUE(runUntil([&] { return heldWaitShows(*tab, "First") && !tab->holdsNavigation(); }))
            << heldWaitState(*engine, *tab, server);
        flushMainLoop(*engine);
        EXPECT_FALSE(toasts.saw(heldWaitReplacedText)) << "a page busy for 2 s was ended | "
                                                      << heldWaitState(*engine, *tab, server);
    }
}

// The page shown (still loading, or loaded) asks before it is left; the user types an address on
// the same site and reads the question for 1 s or 7 s before answering Leave. The user is asked
// once, the address is requested once, and the page is not ended.
TEST(HeldNavigationWaitTest, ReadingALeavePageQuestionPastTheStartWaitAsksOnceAndLoadsOnce)
{
    // The user answers after 1 s (before the 5 s the rule gives a same-site start), or after 7 s.
    const std::vector<std::pair<int, bool>> readingTimes = {{1000, true}, {7000, true}, {1000, false}, {7000, false}};
    LoopbackHttpServer server;
    server.route("/stall.png", LoopbackHttpServer::Response{200, "", {}, true});
    server.route("/loadedasker", htmlPage("<title>Asker</title><p>asker</p><script>"
                                          "onbeforeunload = (event) => { event.preventDefault();"
                                          " event.returnValue = 'leave?'; return 'leave?'; };</script>"));
    server.route("/asker", htmlPage("<title>Asker</title><p>asker</p><img src=\"/stall.png\"><script>"
                                    "onbeforeunload = (event) => { event.preventDefault();"
                                    " event.returnValue = 'leave?'; return 'leave?'; };</script>"));
    for (auto [reading, loading] : readingTimes) {
        SCOPED_TRACE("the user reads the question for " + std::to_string(reading) + " ms, the page "
                     + (loading ? "still loading" : "loaded"));
        const std::string target = "/target" + std::to_string(reading) + (loading ? "l" : "");
        server.route(target, htmlPage("<title>Target</title><p>target</p>"));
        auto engine = heldWaitEngine();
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
        engine->navigate(server.baseURL() + (loading ? "/asker" : "/loadedasker"));
        ASSERT_TRUE(runUntil([&] { return viewTitle(*tab) == "Asker" && tab->title.get() == "Asker"; }))
            << heldWaitState(*engine, *tab, server);
        webkit_web_view_evaluate_javascript(tab->webView(), "document.body.click()", -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        flushMainLoop(*engine);
        if (loading) {
            ASSERT_TRUE(webkit_web_view_is_loading(tab->webView())) << heldWaitState(*engine, *tab, server);
        } else {
            ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << heldWaitState(*engine, *tab, server);
        }
        engine->navigate(server.baseURL() + target);
        ASSERT_TRUE(runUntil([&] { return asked.has_value(); })) << heldWaitState(*engine, *tab, server);
        // The user reads the question.
        watchFor(std::chrono::milliseconds(reading), [] { return false; });
        Uuid first = *asked;
        engine->answerPageDialog(first, PageDialogAnswer::ok());
        // Any further question is answered Leave too, and counted.
        auto answerMore = [&] {
            if (asked && *asked != first) {
                first = *asked;
                engine->answerPageDialog(first, PageDialogAnswer::ok());
            }
            return false;
        };
        EXPECT_TRUE(runUntil([&] {
            answerMore();
            return heldWaitShows(*tab, "Target") && !tab->holdsNavigation();
        })) << heldWaitState(*engine, *tab, server);
        watchFor(std::chrono::milliseconds(1500), answerMore);
        flushMainLoop(*engine);
        EXPECT_EQ(questions, 1) << "the user was asked again after answering Leave | "
                                << heldWaitState(*engine, *tab, server);
        EXPECT_EQ(server.requestCount(target), 1u) << heldWaitState(*engine, *tab, server);
        EXPECT_FALSE(toasts.saw(heldWaitReplacedText)) << heldWaitState(*engine, *tab, server);
    }
}

// As above, but the user answers Stay: the page stays, the user is not asked again, and the
// address is never requested.
TEST(HeldNavigationWaitTest, StayAfterReadingALeavePageQuestionPastTheStartWaitStays)
{
    const std::vector<std::pair<int, bool>> readingTimes = {{1000, true}, {7000, true}, {1000, false}, {7000, false}};
    LoopbackHttpServer server;
    server.route("/stall.png", LoopbackHttpServer::Response{200, "", {}, true});
    server.route("/loadedasker", htmlPage("<title>Asker</title><p>asker</p><script>"
                                          "onbeforeunload = (event) => { event.preventDefault();"
                                          " event.returnValue = 'leave?'; return 'leave?'; };</script>"));
    server.route("/asker", htmlPage("<title>Asker</title><p>asker</p><img src=\"/stall.png\"><script>"
                                    "onbeforeunload = (event) => { event.preventDefault();"
                                    " event.returnValue = 'leave?'; return 'leave?'; };</script>"));
    for (auto [reading, loading] : readingTimes) {
        SCOPED_TRACE("the user reads the question for " + std::to_string(reading) + " ms, the page "
                     + (loading ? "still loading" : "loaded"));
        const std::string target = "/staytarget" + std::to_string(reading) + (loading ? "l" : "");
        server.route(target, htmlPage("<title>Target</title><p>target</p>"));
        auto engine = heldWaitEngine();
        auto tab = engine->activeTab();
        int questions = 0;
        std::optional<Uuid> asked;
        auto token = engine->jsDialog.observe([&](const std::optional<JSDialogRequest>& request) {
            if (request && request->id != asked) {
                ++questions;
                asked = request->id;
            }
        });
        engine->navigate(server.baseURL() + (loading ? "/asker" : "/loadedasker"));
        ASSERT_TRUE(runUntil([&] { return viewTitle(*tab) == "Asker" && tab->title.get() == "Asker"; }))
            << heldWaitState(*engine, *tab, server);
        webkit_web_view_evaluate_javascript(tab->webView(), "document.body.click()", -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        flushMainLoop(*engine);
        if (loading) {
            ASSERT_TRUE(webkit_web_view_is_loading(tab->webView())) << heldWaitState(*engine, *tab, server);
        } else {
            ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << heldWaitState(*engine, *tab, server);
        }
        engine->navigate(server.baseURL() + target);
        ASSERT_TRUE(runUntil([&] { return asked.has_value(); })) << heldWaitState(*engine, *tab, server);
        watchFor(std::chrono::milliseconds(reading), [] { return false; });
        Uuid first = *asked;
        engine->answerPageDialog(first, PageDialogAnswer::cancelled());
        // Any further question is answered Stay too, and counted.
        auto answerMore = [&] {
            if (asked && *asked != first) {
                first = *asked;
                engine->answerPageDialog(first, PageDialogAnswer::cancelled());
            }
            return false;
        };
        watchFor(std::chrono::milliseconds(4000), answerMore);
        flushMainLoop(*engine);
        EXPECT_EQ(questions, 1) << "the user was asked again after answering Stay | "
                                << heldWaitState(*engine, *tab, server);
        EXPECT_EQ(viewTitle(*tab), "Asker") << "the page was left after Stay | " << heldWaitState(*engine, *tab, server);
        EXPECT_EQ(server.requestCount(target), 0u) << heldWaitState(*engine, *tab, server);
        EXPECT_FALSE(tab->holdsNavigation()) << heldWaitState(*engine, *tab, server);
    }
}
