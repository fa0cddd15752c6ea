#include "EngineTestSupport.h"
#include "ShownTabState.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// What the user is told when a page that did not answer was ended.
const std::string webProcessReplacedText = "The page stopped responding: it was ended so that the tab could go on";

} // namespace

// A page that navigates itself every 30 ms to an address answered without content: the user's
// typed address, Home and Back are carried out all the same. On another site WebKit starts the
// load in a new web process, and drops it when the page navigates before that process has made
// the page the load runs in: the tab asks again once the new process made no page, and a page
// that has it dropped twice is ended.
TEST(UserNavigationTest, APageNavigatingItselfWithoutTheUsersGestureCannotHoldTheUsersNavigationOff)
{
    enum class Step { typed, home, back };
    struct Row {
        std::string name;
        Step step;
        bool toAnotherSite = false;
    };
    const std::vector<Row> rows = {{"a typed address", Step::typed},
                                   {"Home", Step::home},
                                   {"Back", Step::back},
                                   {"a typed address of another site", Step::typed, true},
                                   {"Back to another site", Step::back, true}};
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    for (auto* site : {&server, &other}) {
        site->route("/first", htmlPage("<title>First page</title><p>first content</p>"));
        site->route("/target", htmlPage("<title>Target</title><p>target content</p>"));
    }
    server.route("/looper", htmlPage("<title>Looper</title><p>looper</p><script>let n = 0;"
                                     "setInterval(() => { location = '/nocontent?' + n++; }, 30);</script>"));
    server.route("/nocontent", LoopbackHttpServer::Response{204, "", {}});
    // The same page may be asked for several times over the rows, and more than once while the
    // page races it; the row waits for the tab to show it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer& site = row.toAnotherSite ? other : server;
        const std::string first = site.baseURL() + "/first";
        const std::string target = site.baseURL() + "/target";
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        showPage(*engine, *tab, first, "First page");
        auto loopRequests = [&] {
            return std::ranges::count_if(server.requests(), [](const auto& request) {
                return request.target.starts_with("/nocontent?");
            });
        };
        auto loopRequestsBefore = loopRequests();
        showPage(*engine, *tab, server.baseURL() + "/looper", "Looper");
        ASSERT_TRUE(runUntil([&] { return loopRequests() >= loopRequestsBefore + 3; })) << [&] {
            std::string targets;
            for (const auto& request : server.requests())
                targets += request.target + " ";
            return targets + describe(*engine, *tab);
        }();

        switch (row.step) {
        case Step::typed:
            engine->navigate(target);
            ASSERT_TRUE(runUntil([&] { return viewTitle(*tab) == "Target" && tab->title.get() == "Target"; }))
                << describe(*engine, *tab);
            expectShowsWebPage(*engine, *tab, target, "Target", "target content");
            break;
        case Step::home:
            engine->goHome();
            ASSERT_TRUE(runUntil([&] { return showsStartPage(*engine, *tab); })) << describe(*engine, *tab);
            break;
        case Step::back:
            engine->goBack();
            ASSERT_TRUE(runUntil([&] { return viewTitle(*tab) == "First page" && tab->title.get() == "First page"; }))
                << describe(*engine, *tab);
            expectShowsWebPage(*engine, *tab, first, "First page", "first content");
            break;
        }
    }
}

// The page being left stops the user's navigation once, right after WebKit took it up: leaving for
// another site, WebKit starts the load in a new web process and drops it without a word. The tab
// sees that the new process made no page, and asks again without waiting out the seconds a slow
// process start is given. Home is shown too, within the shorter waits one of the tab's own pages
// is given.
TEST(UserNavigationTest, APageStoppingTheUsersNavigationOnceDoesNotHoldItOff)
{
    enum class Step { typed, home };
    struct Row {
        std::string name;
        Step step;
        // The page rests this long before the user's step: WebKit starts a spare web process
        // meanwhile, which the step's load then goes to.
        int restMilliseconds;
    };
    const std::vector<Row> rows = {{"a typed address of another site", Step::typed, 0},
                                   {"Home", Step::home, 0},
                                   {"a typed address of another site, the page at rest a while", Step::typed, 1500},
                                   {"Home, the page at rest a while", Step::home, 1500}};
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    server.route("/shown", htmlPage("<title>Shown</title><p>shown</p>"));
    other.route("/target", htmlPage("<title>Target</title><p>target content</p>"));
    for (const auto& [name, step, restMilliseconds] : rows) {
        SCOPED_TRACE(name);
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        showPageAtRest(*engine, *tab, server.baseURL() + "/shown", "Shown");
        if (restMilliseconds > 0)
            watchFor(std::chrono::milliseconds(restMilliseconds), [] { return false; });
        if (step == Step::typed)
            engine->navigate(other.baseURL() + "/target");
        else
            engine->goHome();
        // The page runs this once WebKit has asked it about the user's navigation.
        evaluateJavaScript(tab->webView(), "window.stop(); 'stopped'");
        if (step == Step::typed) {
            ASSERT_TRUE(runUntil([&] { return viewTitle(*tab) == "Target" && tab->title.get() == "Target"; }))
                << describe(*engine, *tab);
            expectShowsWebPage(*engine, *tab, other.baseURL() + "/target", "Target", "target content");
        } else
            ASSERT_TRUE(runUntil([&] { return showsStartPage(*engine, *tab); })) << describe(*engine, *tab);
        EXPECT_EQ(tab->heldNavigationStartWaitsRunOut(), 0u) << "the page kept the user's navigation off until a wait ran out";
    }
}

// A page whose web process does not answer (a dialog loop after the user blocked its dialogs, a
// busy loop) does not keep the user on it: the typed address is requested and shown, and the user
// is told the page was ended.
TEST(UserNavigationTest, APageThatDoesNotAnswerIsLeftWhenTheUserNavigates)
{
    struct Row {
        std::string name;
        std::string script;
        bool asksFirst = false;
        bool home = false;
    };
    // The busy loop tells the server, by a synchronous request, that it is about to spin: the
    // user navigates only once nothing else runs in the page's web process.
    const std::string busyLoop = "setTimeout(() => { const spinning = new XMLHttpRequest();"
                                 " spinning.open('GET', '/spinning', false); spinning.send(); for (;;) {} }, 0); 'ok'";
    const std::vector<Row> rows = {
        {"a dialog loop with its dialogs blocked", "setTimeout(() => { while (!confirm('Again')) {} }, 0); 'ok'", true},
        {"a busy loop", busyLoop, false},
        {"a busy loop, then Home", busyLoop, false, true},
    };
    LoopbackHttpServer server;
    server.route("/target", htmlPage("<title>Target</title><p>target content</p>"));
    server.route("/spinning", LoopbackHttpServer::Response{204, "", {}});
    server.route("/spinner", htmlPage("<title>Spinner</title><p>spinner</p>"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        Recorder<std::optional<std::string>> toasts(engine->toastMessage);
        std::optional<Uuid> asked;
        auto token = engine->jsDialog.observe([&](const std::optional<JSDialogRequest>& request) {
            if (request)
                asked = request->id;
        });
        showPage(*engine, *tab, server.baseURL() + "/spinner", "Spinner");
        std::size_t spinning = server.requestCount("/spinning");
        EXPECT_EQ(evaluateJavaScript(tab->webView(), row.script), "\"ok\"");
        if (row.asksFirst) {
            ASSERT_TRUE(runUntil([&] { return asked.has_value(); }));
            ASSERT_TRUE(engine->answerPageDialog(*asked, PageDialogAnswer::cancelled().blockingMoreDialogs()));
        } else
            ASSERT_TRUE(runUntil([&] { return server.requestCount("/spinning") > spinning; }));
        // The page spins now; a script of the browser's would wait on it for ever.

        if (row.home) {
            engine->goHome();
            ASSERT_TRUE(runUntil([&] { return showsStartPage(*engine, *tab); })) << describe(*engine, *tab);
            flushMainLoop(*engine);
            EXPECT_TRUE(toasts.saw(std::string(webProcessReplacedText)));
            continue;
        }
        std::size_t targetRequests = server.requestCount("/target");
        engine->navigate(server.baseURL() + "/target");
        ASSERT_TRUE(runUntil([&] { return server.requestCount("/target") > targetRequests; })) << describe(*engine, *tab);
        ASSERT_TRUE(runUntil([&] { return viewTitle(*tab) == "Target" && tab->title.get() == "Target" && loadEnded(*tab); }))
            << describe(*engine, *tab);
        flushMainLoop(*engine);
        expectShowsWebPage(*engine, *tab, server.baseURL() + "/target", "Target", "target content");
        EXPECT_TRUE(toasts.saw(std::string(webProcessReplacedText)));
    }
}
