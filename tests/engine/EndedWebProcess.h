#pragma once

#include "engine/BrowserTab.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <webkit/webkit.h>

// What the tests of ended web processes share: how they end a view's web process, and how they
// tell whether the view shows anything.
namespace sorvanite::test {

// The badge of the error page shown for a web process that ended of its own.
std::string webProcessEndedStatus();

// Keeps the page's web process busy for ever, and returns once it is: from the main loop's next
// turn, the page tells `server` (its own, which answers "/spinning") by a request that holds its
// main thread until answered, and spins right after it. A user's step before then could still be
// taken by the page.
::testing::AssertionResult makeThePageBusyForever(const BrowserTab& tab, LoopbackHttpServer& server);

// Whether the view shows a document of a running web process (an ended one answers no script).
bool viewShowsADocument(const BrowserTab& tab);

// Ends the view's web process on the main loop's next turn (not inside WebKit's own signal).
void terminateSoon(WebKitWebView* view);

// Ends the view's web process each time one of its loads reaches `event` (only the first time when
// `once`), and counts those loads.
struct EndEveryTime {
    WebKitLoadEvent event;
    bool once = false;
    int count = 0;
    bool on = true;
};
gulong endEveryTime(WebKitWebView* view, EndEveryTime& state);

} // namespace sorvanite::test
