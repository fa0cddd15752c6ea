/*
 * These helpers bring a tab's web process into a bad state on purpose, either spinning without end
 * or terminated, and let a test read the outcome. Spinning is confirmed through the loopback
 * server, because the page can answer no script afterwards. Termination goes through an idle
 * callback, which the load watcher uses as well, so that it happens outside the signal being
 * handled.
 */
#include "EndedWebProcess.h"

#include "ShownTabState.h"
#include "EngineTestSupport.h"
#include "engine/BrowserViewModel.h"
#include "shields-webkit/WebViewHarness.h"

namespace sorvanite::test {

std::string webProcessEndedStatus()
{
    return "Navigation failed: " + std::string(BrowserViewModel::webProcessEndedText);
}

::testing::AssertionResult makeThePageBusyForever(const BrowserTab& tab, LoopbackHttpServer& server)
{
    server.route("/spinning", LoopbackHttpServer::Response{204, "", {}});
    // Earlier calls may have left requests on the same server, so only a rise above this count
    // proves that this page is about to spin.
    std::size_t before = server.requestCount("/spinning");
    // The zero timeout lets the script return 'ok' first; a loop run directly would keep the
    // evaluation from ever finishing.
    std::string said = evaluateJavaScript(tab.webView(), "setTimeout(() => { const spinning = new XMLHttpRequest();"
                                                         " spinning.open('GET', '/spinning', false); spinning.send();"
                                                         " for (;;) {} }, 0); 'ok'");
    if (said != "\"ok\"")
        return ::testing::AssertionFailure() << "the page answered " << said;
    if (!runUntil([&] { return server.requestCount("/spinning") > before; }))
        return ::testing::AssertionFailure() << "the page never said it spins";
    return ::testing::AssertionSuccess();
}

bool viewShowsADocument(const BrowserTab& tab)
{
    std::string text = shownText(tab);
    return !text.starts_with("exception:") && text != "timed out";
}

void terminateSoon(WebKitWebView* view)
{
    // The idle source holds its own reference to the view and drops it when removed, so the view
    // outlives the wait even if the tab lets go of it.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(data));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
}

gulong endEveryTime(WebKitWebView* view, EndEveryTime& state)
{
    // The handler keeps the bare address of `state`, which must outlive the connection; the
    // returned id lets the caller disconnect it sooner.
    return g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                                auto* s = static_cast<EndEveryTime*>(data);
                                if (event != s->event || !s->on)
                                    return;
                                ++s->count;
                                // With `once` set, the first match leaves `count` at 1 and
                                // switches the handler off until a test sets `on` again.
                                s->on = !s->once;
                                terminateSoon(v);
                            }),
                            &state);
}

} // namespace sorvanite::test
