/*
 * Drives the browser's commands against real web views: reader mode, find in page, reload,
 * settings, the tracker shield and typed addresses, along with the proxy a tab picks for Tor.
 * Tests that need a web page load it from a loopback server, give a command and run the main loop
 * until a condition holds, since WebKit answers asynchronously. The tab's navigation generation,
 * read before an action, tells a new load from the one already there, and the server's request
 * list shows what really went out.
 */
#include "EngineTestSupport.h"
#include "base/UnicodeText.h"
#include "shields-webkit/WebViewHarness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// Takes no policy decision; it lets a tab be created directly, without an engine behind it.
struct NoDelegate final : BrowserTabDelegate {
    bool decidePolicy(BrowserTab&, WebKitPolicyDecision*, WebKitPolicyDecisionType) override { return false; }
};

// Loads the body in the active tab and returns that tab. The generation has to be read before
// navigate, or the wait could not tell the new load from the start page's. Failures are reported
// with EXPECT because ASSERT cannot be used in a function that returns a value, so the caller gets
// the tab even after a failed load.
std::shared_ptr<BrowserTab> loadedWebPage(BrowserViewModel& engine, LoopbackHttpServer& server, const std::string& body)
{
    server.route("/page", htmlPage(body));
    auto tab = engine.activeTab();
    auto generationBefore = tab->navigationGeneration();
    engine.navigate(server.baseURL() + "/page");
    EXPECT_TRUE(runUntilPageLoaded(*tab, generationBefore));
    EXPECT_FALSE(server.requests().empty());
    return tab;
}

} // namespace

TEST(BrowserTabTest, TheTorEndpointFallsBackToLoopbackAndTheDefaultPort)
{
    // GTK must be initialised before a web view is created, and this test builds its tabs without
    // makeTestEngine.
    gtk_init();
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string proxy;
    };
    const Case cases[] = {
        {"127.0.0.1", 9150, "socks5://127.0.0.1:9150"},
        {"   \n", 9150, "socks5://127.0.0.1:9150"},
        {" 127.0.0.5 ", 0, "socks5://127.0.0.5:9050"},
        {"::1", 9050, "socks5://[::1]:9050"},
    };
    auto delegate = std::make_shared<NoDelegate>();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.host);
        BrowserTab::Configuration configuration;
        configuration.torEnabled = true;
        configuration.torHost = testCase.host;
        configuration.torPort = testCase.port;
        // Tor wins over the tunnel's proxy.
        configuration.quantumProxyConfig.emplace();
        configuration.quantumProxyConfig->port = 4321;
        auto tab = BrowserTab::create(std::move(configuration), delegate);
        EXPECT_EQ(tab->proxyURI(), testCase.proxy);
    }
}

TEST(BrowserViewModelCommandTest, ReaderModeTogglesAndSaysSoWithoutATimer)
{
    // Handing the engine a scheduler that can be counted makes the last check possible: neither
    // toggle may have left a timer in it.
    ManualScheduler scheduler;
    auto engine = makeTestEngine(scheduler.scheduler());
    LoopbackHttpServer server;
    loadedWebPage(*engine, server, "<html><body><article><h1>Title</h1><p>Some text to read.</p></article></body></html>");
    engine->toggleReaderMode();
    EXPECT_TRUE(runUntil([&] { return engine->toastMessage.get() == "Reader Mode ON"; }));
    // Toggled back only after the first toast has appeared, so the two changes cannot overlap and
    // each message is seen.
    engine->toggleReaderMode();
    EXPECT_TRUE(runUntil([&] { return engine->toastMessage.get() == "Reader Mode OFF"; }));
    EXPECT_EQ(scheduler.count(), 0u);
}

TEST(BrowserViewModelCommandTest, ReaderModeLeavesTheStartPageAlone)
{
    auto engine = makeTestEngine();
    engine->toggleReaderMode();
    // There is no event to wait for when nothing should happen, so pending work is run first; a
    // toast that came late would otherwise be missed.
    flushMainLoop(*engine);
    EXPECT_EQ(engine->toastMessage.get(), std::nullopt);
}

TEST(BrowserViewModelCommandTest, FindInPageSearchesTheTrimmedQueryAndIgnoresABlankOne)
{
    auto engine = makeTestEngine();
    LoopbackHttpServer server;
    auto tab = loadedWebPage(*engine, server, "<p>lattice one</p><p>lattice two</p>");
    WebKitFindController* finder = webkit_web_view_get_find_controller(tab->webView());
    int found = 0;
    // The plus sign turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast. The counter therefore travels as the user data argument.
    g_signal_connect(finder, "found-text", G_CALLBACK(+[](WebKitFindController*, guint, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &found);

    // The blank query comes first, while the controller has never searched: a null search text
    // then proves that no search was started. After a real search the earlier text would still be
    // there.
    engine->findQuery.set("   ");
    engine->findInPage(true);
    EXPECT_EQ(webkit_find_controller_get_search_text(finder), nullptr);

    // The whitespace is trimmed but the capitals are kept in the search text. The page has the
    // word in lower case, so a match also shows that the search ignores case.
    engine->findQuery.set("  LATTICE \n");
    engine->findInPage(true);
    EXPECT_STREQ(webkit_find_controller_get_search_text(finder), "LATTICE");
    EXPECT_TRUE(runUntil([&] { return found == 1; }));
    // Searches backwards only after the first match was reported, so each step adds its own signal
    // and the count goes from 1 to 2.
    engine->findInPage(false);
    EXPECT_TRUE(runUntil([&] { return found == 2; }));
    // The counter is a local declared after the engine and is destroyed before it, so the handler
    // must not outlive this scope with a pointer to it.
    g_signal_handlers_disconnect_by_data(finder, &found);
}

TEST(BrowserViewModelCommandTest, ReloadOrStopRendersTheStartPageAgain)
{
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    // The first load has to be over, or the command could stop it instead of rendering the page
    // again. The generation is then compared right after the call, without running the main loop.
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    auto generation = tab->navigationGeneration();
    engine->reloadOrStop();
    EXPECT_EQ(tab->navigationGeneration(), generation + 1);
    EXPECT_TRUE(tab->isStartPage.get());
}

TEST(BrowserViewModelCommandTest, SettingsChangesReachEveryOpenTab)
{
    auto engine = makeTestEngine();
    auto first = engine->activeTab();
    auto second = engine->openNewTab(std::nullopt, false);
    // Copied into a string because the pointer belongs to the settings object, whose agent the
    // update below replaces.
    const char* ownAgent = webkit_settings_get_user_agent(webkit_web_view_get_settings(first->webView()));
    std::string defaultAgent = ownAgent ? ownAgent : "";

    engine->settingsManager->update([](AppSettings& settings) {
        settings.userAgentPreset = UserAgentPreset::custom;
        settings.customUserAgentString = "SorvaniteTest/1.0";
        settings.defaultPageZoom = 1.25;
    });
    // Looks at both tabs, so a change that reached only the selected one would fail.
    for (const auto& tab : {first, second}) {
        EXPECT_STREQ(webkit_settings_get_user_agent(webkit_web_view_get_settings(tab->webView())), "SorvaniteTest/1.0");
        EXPECT_DOUBLE_EQ(tab->zoomScale.get(), 1.25);
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(tab->webView()), 1.25);
    }

    // A change within a thousandth leaves the zoom alone; the default preset gives the web views
    // their own agent back.
    first->zoomScale.set(1.5);
    auto generation = second->navigationGeneration();
    // 1.2505 is 0.0005 away from the earlier 1.25, less than a thousandth, so the 1.5 set on the
    // first tab stays. If the default were applied again, that tab would drop to 1.2505.
    engine->settingsManager->update([](AppSettings& settings) {
        settings.defaultPageZoom = 1.2505;
        settings.userAgentPreset = UserAgentPreset::macosSafari;
    });
    EXPECT_DOUBLE_EQ(first->zoomScale.get(), 1.5);
    EXPECT_EQ(webkit_settings_get_user_agent(webkit_web_view_get_settings(first->webView())), defaultAgent);
    // Nothing of the start page's appearance changed: it is not rendered again.
    EXPECT_EQ(second->navigationGeneration(), generation);

    // The theme does belong to the start page's appearance, so this update must cause exactly one
    // new rendering.
    engine->settingsManager->update([](AppSettings& settings) { settings.theme = AppTheme::midnightAmber; });
    EXPECT_EQ(second->navigationGeneration(), generation + 1);
}

TEST(BrowserViewModelCommandTest, TheHardeningScriptFollowsTheTrackerShield)
{
    auto engine = makeTestEngine();
    LoopbackHttpServer server;
    auto tab = loadedWebPage(*engine, server, "<p>page</p>");
    // WebKitGTK has no navigator.deviceMemory of its own: only the hardening gives it a value.
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "navigator.deviceMemory"), "4");

    // With the shield off, and neither Tor, the tunnel nor the WebRTC setting asking for
    // blocking, the re-applied rules carry no script; the next load shows it.
    engine->trackerShieldEnabled.set(false);
    // The document already open keeps the value it was given at load. The request count and the
    // generation together show that the next value is read from a page fetched again after the
    // shield went off.
    auto before = server.requests().size();
    auto generationBefore = tab->navigationGeneration();
    webkit_web_view_reload(tab->webView());
    ASSERT_TRUE(runUntilPageLoaded(*tab, generationBefore));
    ASSERT_GT(server.requests().size(), before);
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "navigator.deviceMemory"), "undefined");
}

TEST(BrowserViewModelCommandTest, AnAddressFromAnotherLaunchOpensInANewSelectedTabAsIfTyped)
{
    LoopbackHttpServer server;
    server.route("/handed", htmlPage("<title>Handed</title><p>handed over"));
    auto engine = makeTestEngine();
    auto first = engine->activeTab();
    ASSERT_TRUE(first);

    // Two of the three parameters are tracking ones: utm_source and gclid are dropped, keep=1
    // stays, and the server should see just /handed?keep=1.
    engine->openTypedAddressInNewTab(server.baseURL() + "/handed?utm_source=launch&gclid=1&keep=1");

    ASSERT_EQ(engine->tabs->size(), 2u);
    auto opened = engine->activeTab();
    ASSERT_TRUE(opened);
    EXPECT_NE(opened->id, first->id);
    EXPECT_EQ(engine->tabs->back()->id, opened->id);
    ASSERT_TRUE(runUntil([&] {
        return !server.requests().empty() && opened->urlString.get().find("/handed") != std::string::npos;
    }));
    // Goes through every request rather than the last, so a first fetch with the full address
    // would fail even if a cleaned one followed.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.target, "/handed?keep=1") << "the typed address's tracking parameters are stripped";
    EXPECT_NE(opened->urlString.get().find("/handed?keep=1"), std::string::npos) << opened->urlString.get();
}

// A "javascript:" address would run in the page of the tab with that page's cookies. From the
// address field, the start page's search box and another launch it is searched for, never run:
// the page's server never hears from the script.
TEST(BrowserViewModelCommandTest, AJavascriptAddressIsNeverRunFromTheAddressFieldTheSearchBoxOrALaunch)
{
    enum class Entry { addressField, startPageSearchBox, anotherLaunch };
    struct Case {
        const char* name;
        Entry entry;
        std::string form;
    };
    LoopbackHttpServer server;
    // The cookie is sent without HttpOnly, so a script in the page can read it through
    // document.cookie.
    server.route("/page", htmlPage("<title>Cookie page</title><p>cookie</p>", {{"Set-Cookie", "secret=s3cr3t; Path=/"}}));
    // If this script ran, it would request /x on the same server with the cookie in the query.
    // That request is the trace stolen() looks for.
    const std::string steal = "fetch(\"" + server.baseURL() + "/x?c=\"+document.cookie)";
    // The spellings are ones a URL parser would still take for the scheme: it ignores case, strips
    // leading spaces and removes tabs and line breaks inside the text.
    const std::vector<Case> cases{
        {"as written", Entry::addressField, "javascript:" + steal},
        {"upper case", Entry::addressField, "JAVASCRIPT:" + steal},
        {"leading spaces", Entry::addressField, "   javascript:" + steal},
        {"a comment before", Entry::addressField, "javascript://%0A" + steal},
        {"percent-encoded", Entry::addressField, "javascript:fetch(%22" + server.baseURL() + "/x?c=%22+document.cookie)"},
        {"a tab inside the scheme", Entry::addressField, "java\tscript:" + steal},
        {"a line break inside the scheme", Entry::addressField, "java\nscript:" + steal},
        {"the start page's search box", Entry::startPageSearchBox, "javascript:" + steal},
        {"another launch", Entry::anotherLaunch, "javascript:" + steal},
        {"another launch, upper case", Entry::anotherLaunch, "JavaScript:" + steal},
    };
    auto stolen = [&server] {
        return std::ranges::any_of(server.requests(), [](const auto& request) { return request.target.starts_with("/x"); });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server and its request list are shared by the cases, but each gets a new engine, so
        // the search query of an earlier case cannot satisfy the wait below.
        auto engine = makeTestEngine();
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        // The search box exists only on the start page, so that case stays there. The others load
        // the cookie page and confirm that a script can read the cookie; otherwise a missing
        // request would prove little. The result comes back as JSON, hence the inner quotes.
        if (c.entry != Entry::startPageSearchBox) {
            auto generation = tab->navigationGeneration();
            engine->navigate(server.baseURL() + "/page");
            ASSERT_TRUE(runUntilPageLoaded(*tab, generation));
            ASSERT_EQ(evaluateJavaScript(tab->webView(), "document.cookie"), "\"secret=s3cr3t\"");
        }
        // Only the ends are trimmed: "   javascript:" loses its spaces, while the tab in
        // "java\tscript:" remains part of the query.
        std::string expectedQuery = UnicodeText::trimmed(c.form);
        switch (c.entry) {
        case Entry::addressField:
            engine->navigate(c.form);
            break;
        case Entry::startPageSearchBox: {
            ASSERT_TRUE(tab->isStartPage.get());
            // The query as the page's script sees it: a JavaScript string literal.
            std::string literal;
            // Puts a backslash before quotes and backslashes, so fetch("http becomes fetch(\"http.
            // Line breaks are not handled; the one form used here has none.
            for (char ch : c.form) {
                if (ch == '"' || ch == '\\')
                    literal += '\\';
                literal += ch;
            }
            evaluateJavaScript(tab->webView(), "document.getElementById('q').value = \"" + literal +
                                                   "\"; document.getElementById('f').submit(); 'ok'");
            break;
        }
        case Entry::anotherLaunch:
            engine->openTypedAddressInNewTab(c.form);
            // The search happens in the newly opened tab, so the checks below must look at that
            // one instead of the first.
            tab = engine->activeTab();
            break;
        }
        // Searched for as text: the in-app search of it (its services are a closed loopback port).
        ASSERT_TRUE(runUntil([&] { return tab->lastSearchQuery.get() == expectedQuery || stolen(); }))
            << tab->lastSearchQuery.get().value_or("(no search)");
        // The wait above also ends as soon as the script has run, so a failure shows without a
        // timeout. Finishing the load and flushing the loop leaves time for a late request before
        // the final check.
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        flushMainLoop(*engine);
        EXPECT_FALSE(stolen());
        EXPECT_EQ(engine->addressText.get(), expectedQuery);
    }
}
