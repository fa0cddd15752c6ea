/*
 * Runs real browser tabs against loopback servers and checks cookies, proxies, delegates, property
 * observation and the rebuilding of tabs. loadInTab() is the usual way to open a page: it returns
 * once the load has ended, so the server's list of requests can be read right after it. Cookies
 * and proxy credentials are judged by the headers the server received, and use of Tor by the ports
 * in the SOCKS proxy's log. Tests that create a BrowserTab without an engine call gtk_init()
 * first, since GTK must be set up before a widget is made.
 */
#include "EngineTestSupport.h"
#include "base/Base64.h"
#include "support/LoopbackHttpServer.h"
#include "support/MicrosocksProxy.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

using Response = LoopbackHttpServer::Response;

std::string lastCookieHeader(const LoopbackHttpServer& server, const std::string& path)
{
    // Overwritten at each match, so the newest request counts: after two visits to "/check" the
    // cookie of the second is returned. A path that was never asked for gives an empty text.
    std::string cookie;
    for (const auto& request : server.requests()) {
        if (request.target == path)
            cookie = request.header("Cookie");
    }
    return cookie;
}

// Opens `path` on the server in `tab` and waits until the tab has committed it and its load
// (frames included) has ended.
void loadInTab(BrowserViewModel& engine, const std::shared_ptr<BrowserTab>& tab, const LoopbackHttpServer& server,
               const std::string& host, const std::string& path)
{
    // navigate() takes no tab, so the wanted one has to be made active first.
    engine.selectTab(tab->id);
    // The request count and the generation are read before navigate(), so that an earlier visit to
    // the same path cannot pass for this one.
    std::size_t before = server.requestCount(path);
    auto generationBefore = tab->navigationGeneration();
    std::string url = "http://" + host + ":" + std::to_string(server.port()) + path;
    engine.navigate(url);
    // A failing ASSERT returns from the function at once, which is why this helper has to return
    // void.
    ASSERT_TRUE(runUntilPageLoaded(*tab, generationBefore));
    ASSERT_EQ(tab->urlString.get(), url);
    ASSERT_GT(server.requestCount(path), before);
}

Response page(std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    return htmlPage(std::move(body), std::move(headers));
}

// A proxy's demand for a Basic credential.
Response proxyChallenge()
{
    Response challenge;
    challenge.status = 407;
    challenge.headers = {{"Proxy-Authenticate", "Basic realm=\"tunnel\""}};
    return challenge;
}

// Records what the tab reports to its owner.
struct CountingDelegate final : BrowserTabDelegate {
    int policyDecisions = 0;
    int loadEvents = 0;
    bool decidePolicy(BrowserTab&, WebKitPolicyDecision*, WebKitPolicyDecisionType) override
    {
        ++policyDecisions;
        return false;
    }
    void loadChanged(BrowserTab&, WebKitLoadEvent) override { ++loadEvents; }
};

// Waits for the end of a load through a handler of the test's own, never the tab's.
struct LoadWatcher {
    explicit LoadWatcher(WebKitWebView* webView) : m_webView(webView)
    {
        // The handler keeps a plain pointer to this watcher, so the watcher must not be moved or
        // copied. The web view has to outlive it, because the destructor disconnects from the
        // view; the tests declare the watcher after the tab for that reason.
        m_handler = g_signal_connect(webView, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                                         // WebKit reports this event at the end of a failed load
                                         // as well, so waiting on it also works for pages that
                                         // never arrive.
                                         if (event == WEBKIT_LOAD_FINISHED)
                                             ++static_cast<LoadWatcher*>(self)->finished;
                                     }),
                                     this);
    }
    ~LoadWatcher() { g_signal_handler_disconnect(m_webView, m_handler); }
    int finished = 0;

private:
    WebKitWebView* m_webView;
    gulong m_handler;
};

} // namespace

TEST(BrowserTabNetworkTest, CookiesOfOneTabAreInvisibleInAnother)
{
    LoopbackHttpServer server;
    server.route("/set", page("<p>set</p>", {{"Set-Cookie", "isolation=1; Path=/"}}));
    server.route("/check", page("<p>check</p>"));
    auto engine = makeTestEngine();
    auto first = engine->activeTab();
    loadInTab(*engine, first, server, "127.0.0.1", "/set");
    loadInTab(*engine, first, server, "127.0.0.1", "/check");
    // Shows first that the cookie is kept and sent within its own tab; otherwise its absence in
    // the second tab would prove nothing.
    EXPECT_NE(lastCookieHeader(server, "/check").find("isolation=1"), std::string::npos);

    auto second = engine->openNewTab(std::nullopt, true);
    loadInTab(*engine, second, server, "127.0.0.1", "/check");
    EXPECT_EQ(lastCookieHeader(server, "/check").find("isolation=1"), std::string::npos);
}

TEST(BrowserTabNetworkTest, AThirdPartyCookieInACrossSiteFrameIsRefused)
{
    LoopbackHttpServer server;
    std::string framed = "http://localhost:" + std::to_string(server.port()) + "/third-party-set";
    server.route("/top", page("<iframe src=\"" + framed + "\"></iframe>"));
    server.route("/third-party-set", page("<p>frame</p>", {{"Set-Cookie", "thirdParty=1; Path=/"}}));
    server.route("/first-party-set", page("<p>first</p>", {{"Set-Cookie", "firstParty=1; Path=/"}}));
    server.route("/check", page("<p>check</p>"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();

    loadInTab(*engine, tab, server, "127.0.0.1", "/top");
    // The frame was really fetched and its Set-Cookie delivered, so a cookie missing later was
    // refused and not just never offered.
    ASSERT_EQ(server.requestCount("/third-party-set"), 1u);
    // Opens the frame's host as a main page: had the cookie been stored, it would be sent here.
    loadInTab(*engine, tab, server, "localhost", "/check");
    EXPECT_EQ(lastCookieHeader(server, "/check").find("thirdParty=1"), std::string::npos);

    // The same site as a main page keeps its cookies: only the framed one was refused.
    loadInTab(*engine, tab, server, "localhost", "/first-party-set");
    loadInTab(*engine, tab, server, "localhost", "/check");
    EXPECT_NE(lastCookieHeader(server, "/check").find("firstParty=1"), std::string::npos);
    EXPECT_EQ(lastCookieHeader(server, "/check").find("thirdParty=1"), std::string::npos);
}

TEST(BrowserTabNetworkTest, WithTorOnATabLoadsThroughTheSocksProxy)
{
    MicrosocksProxy tor;
    LoopbackHttpServer server;
    server.route("/through-tor", page("<title>tor</title>"));
    auto engine = makeTestEngine();
    engine->settingsManager->update([&tor](AppSettings& settings) {
        settings.torHost = "127.0.0.1";
        settings.torPort = tor.port();
    });
    engine->torEnabled.set(true);
    // Fetched after the switch, since turning Tor on can replace a tab with a new one and tear the
    // old one down.
    auto tab = engine->activeTab();
    EXPECT_EQ(tab->proxyURI(), "socks5://127.0.0.1:" + std::to_string(tor.port()));

    loadInTab(*engine, tab, server, "127.0.0.1", "/through-tor");
    // The server's port appears in the proxy's log only if the connection was made through the
    // proxy, so the page did not come straight over loopback.
    EXPECT_NE(tor.log().find(std::to_string(server.port())), std::string::npos) << tor.log();
}

TEST(BrowserTabNetworkTest, TheTunnelPathAnswersTheProxyCredentialOnce)
{
    gtk_init();
    LoopbackHttpServer proxy;
    // For plain http a client sends its proxy the full address as the request target. The test
    // server plays the proxy, answers under that full address itself and never connects to port
    // 8123.
    const std::string target = "http://127.0.0.1:8123/through-tunnel";
    proxy.queue(target, proxyChallenge());
    proxy.route(target, page("<title>tunnel</title>"));

    // "/", "+" and "=" would come out changed if the password were escaped as part of a URL on its
    // way to the header.
    const std::string password = "p/w+Secret=";
    BrowserTab::Configuration configuration;
    configuration.quantumProxyConfig.emplace();
    configuration.quantumProxyConfig->port = proxy.port();
    configuration.quantumProxyConfig->password = SecureBytes(ByteView(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
    auto delegate = std::make_shared<CountingDelegate>();
    auto tab = BrowserTab::create(std::move(configuration), delegate);
    EXPECT_EQ(tab->proxyURI(), "http://127.0.0.1:" + std::to_string(proxy.port()));

    webkit_web_view_load_uri(tab->webView(), target.c_str());
    ASSERT_TRUE(runUntil([&] { return proxy.requestCount(target) >= 2; }));
    // The second request arrives before its load has ended. Waiting for the end gives a needless
    // third request the time to show up in the count below.
    ASSERT_TRUE(runUntil([&] { return !webkit_web_view_is_loading(tab->webView()); }));
    auto requests = proxy.requests();
    std::string expected = "sorvanite:" + password;
    EXPECT_EQ(requests.back().header("Proxy-Authorization"),
              "Basic " + Base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size())));
    // Exactly two: one that is answered with the challenge and one that carries the credential and
    // gets the page.
    EXPECT_EQ(requests.size(), 2u);
}

TEST(BrowserTabNetworkTest, AProxyThatRefusesTheCredentialIsNotAskedAgain)
{
    gtk_init();
    LoopbackHttpServer proxy;
    const std::string target = "http://127.0.0.1:8123/refused";
    // Each request gets the challenge, with or without a credential, so the page can never load.
    proxy.route(target, proxyChallenge());

    BrowserTab::Configuration configuration;
    configuration.quantumProxyConfig.emplace();
    configuration.quantumProxyConfig->port = proxy.port();
    configuration.quantumProxyConfig->password = SecureBytes(std::size_t(8));
    auto delegate = std::make_shared<CountingDelegate>();
    auto tab = BrowserTab::create(std::move(configuration), delegate);
    LoadWatcher watcher(tab->webView());
    webkit_web_view_load_uri(tab->webView(), target.c_str());
    ASSERT_TRUE(runUntil([&] { return watcher.finished > 0; }));
    // One request without the credential and one with it are allowed; a third would mean that a
    // refused credential was tried again.
    EXPECT_LE(proxy.requestCount(target), 2u);
}

TEST(BrowserTabNetworkTest, TearDownSilencesTheDelegateAndEveryObservation)
{
    gtk_init();
    auto delegate = std::make_shared<CountingDelegate>();
    auto tab = BrowserTab::create(BrowserTab::Configuration{}, delegate);
    int progressChanges = 0;
    // The token stays alive to the end of the test, so the silence after tearDown() must come from
    // the tab and not from a token that was dropped.
    auto token = tab->observeProperty("estimated-load-progress", [&] { ++progressChanges; });
    LoadWatcher watcher(tab->webView());

    webkit_web_view_load_html(tab->webView(), "<html><body>one</body></html>", nullptr);
    ASSERT_TRUE(runUntil([&] { return watcher.finished == 1; }));
    // All three counters must have moved before the tear-down; otherwise the zeros at the end
    // would say nothing.
    EXPECT_GT(delegate->policyDecisions, 0);
    EXPECT_GT(delegate->loadEvents, 0);
    EXPECT_GT(progressChanges, 0);

    tab->tearDown();
    // Reset after tearDown(), so that anything reported during the tear-down itself is left out
    // and the zeros below speak for the second load alone.
    delegate->policyDecisions = 0;
    delegate->loadEvents = 0;
    progressChanges = 0;
    webkit_web_view_load_html(tab->webView(), "<html><body>two</body></html>", nullptr);
    // The watcher is connected to the web view itself, so it still sees this load end when the tab
    // no longer reports anything.
    ASSERT_TRUE(runUntil([&] { return watcher.finished == 2; }));
    EXPECT_EQ(delegate->policyDecisions, 0);
    EXPECT_EQ(delegate->loadEvents, 0);
    EXPECT_EQ(progressChanges, 0);
}

TEST(BrowserTabNetworkTest, TheEngineObservesLoadsOfTheActiveTab)
{
    LoopbackHttpServer server;
    server.route("/first", page("<p>first</p>"));
    server.route("/second", page("<title>Second page</title><p>second</p>"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    loadInTab(*engine, tab, server, "127.0.0.1", "/first");
    loadInTab(*engine, tab, server, "127.0.0.1", "/second");
    std::string second = "http://127.0.0.1:" + std::to_string(server.port()) + "/second";
    // These values follow the web view through the main loop and may lag behind the load, so they
    // are waited for. Two pages in one tab make going back possible.
    EXPECT_TRUE(runUntil([&] { return !tab->isLoading.get() && tab->canGoBack.get(); }));
    EXPECT_EQ(tab->estimatedProgress.get(), 1.0);
    EXPECT_EQ(tab->urlString.get(), second);
    EXPECT_EQ(engine->addressText.get(), second);
    EXPECT_FALSE(tab->canGoForward.get());
    EXPECT_TRUE(runUntil([&] { return tab->title.get() == "Second page"; }));

    // Going back follows the web view: the first page's address, and forward becomes possible.
    engine->goBack();
    std::string first = "http://127.0.0.1:" + std::to_string(server.port()) + "/first";
    EXPECT_TRUE(runUntil([&] { return tab->canGoForward.get() && engine->addressText.get() == first; }));
    EXPECT_EQ(tab->urlString.get(), first);
}

TEST(BrowserTabNetworkTest, ABackgroundTabsLoadLeavesTheAddressFieldAlone)
{
    LoopbackHttpServer server;
    server.route("/background", page("<p>background</p>"));
    auto engine = makeTestEngine();
    auto url = *Url::parse(server.baseURL() + "/background");
    auto background = engine->openNewTab(url, false);
    ASSERT_TRUE(runUntilPageLoaded(*background, background->navigationGeneration()));
    EXPECT_EQ(server.requestCount("/background"), 1u);
    // Lets pending updates run first: without this, a late write to the address field would come
    // after the check and go unseen.
    flushMainLoop(*engine);
    EXPECT_FALSE(background->isLoading.get());
    EXPECT_EQ(engine->addressText.get(), "");
}

TEST(BrowserTabNetworkTest, TurningTorOnReloadsEachPageOnTheNewPath)
{
    MicrosocksProxy tor;
    // One server per tab, so that the proxy's log names each tab's page by its port.
    LoopbackHttpServer firstServer;
    LoopbackHttpServer secondServer;
    LoopbackHttpServer thirdServer;
    const std::vector<std::pair<LoopbackHttpServer*, std::string>> pages = {
        {&firstServer, "/first"}, {&secondServer, "/second"}, {&thirdServer, "/third"}};
    for (const auto& [server, path] : pages)
        server->route(path, page("<p>" + path + "</p>"));
    auto engine = makeTestEngine();
    engine->settingsManager->update([&tor](AppSettings& settings) { settings.torPort = tor.port(); });

    // These shared pointers keep the old tabs alive after the engine has replaced them, so their
    // ids and torn-down state can still be read.
    std::vector<std::shared_ptr<BrowserTab>> oldTabs{engine->activeTab()};
    oldTabs.push_back(engine->openNewTab(std::nullopt, true));
    oldTabs.push_back(engine->openNewTab(std::nullopt, true));
    for (std::size_t index = 0; index < pages.size(); ++index)
        loadInTab(*engine, oldTabs[index], *pages[index].first, "127.0.0.1", pages[index].second);
    // A fourth tab without a page: the rebuild must bring it back as a start page in the last
    // place.
    auto startTab = engine->openNewTab(std::nullopt, false);
    // Picks a tab in the middle, so that an engine that just activates the first or the last tab
    // after the rebuild is caught.
    engine->selectTab(oldTabs[1]->id);
    // Before the switch no page went through the proxy, so ports found in its log later belong to
    // the reloads.
    for (const auto& [server, path] : pages)
        EXPECT_EQ(tor.log().find(":" + std::to_string(server->port())), std::string::npos);

    engine->torEnabled.set(true);
    // Checked without a turn of the main loop in between: the tabs must be replaced by the time
    // set() returns, and in the same order.
    ASSERT_EQ(engine->tabs->size(), 4u);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        auto rebuilt = engine->tabs.get()[index];
        EXPECT_NE(rebuilt->id, oldTabs[index]->id);
        EXPECT_TRUE(oldTabs[index]->isTornDown());
        EXPECT_EQ(rebuilt->proxyURI(), "socks5://127.0.0.1:" + std::to_string(tor.port()));
    }
    // The active tab has a new id, so the selection has to move to the replacement in the same
    // place.
    EXPECT_EQ(engine->activeTabID.get(), engine->tabs.get()[1]->id);
    EXPECT_TRUE(engine->tabs->back()->isStartPage.get());
    // Every page comes back, each through the SOCKS5 proxy.
    for (const auto& [server, path] : pages) {
        // Two requests in all: the direct load before the switch and the reload after it.
        EXPECT_TRUE(runUntil([&, server = server, path = path] { return server->requestCount(path) == 2; })) << path;
        // Waited for separately, as the line may reach the proxy's log later than the request
        // reaches the server.
        EXPECT_TRUE(runUntil([&, server = server] { return tor.log().find(":" + std::to_string(server->port())) != std::string::npos; }))
            << path << ": " << tor.log();
    }
}
