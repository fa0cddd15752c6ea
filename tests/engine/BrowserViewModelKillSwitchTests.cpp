#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"
#include "support/TemporaryDirectory.h"

#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

using Response = LoopbackHttpServer::Response;

std::vector<std::string> targets(const LoopbackHttpServer& server)
{
    std::vector<std::string> seen;
    for (const auto& request : server.requests())
        seen.push_back(request.method + " " + request.target);
    return seen;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// A page that asks the other host for an image, a fetch, a WebSocket and a beacon, and tells the
// loopback server "/done" once the first three have settled either way (a WebSocket still pending
// after five seconds counts as settled).
std::string fourRequestsPage(const LoopbackHttpServer& other, const LoopbackHttpServer& loopback)
{
    std::string otherBase = other.baseURL();
    std::string socket = "ws://127.0.0.2:" + std::to_string(other.port()) + "/ws";
    return "<!doctype html><title>four</title><script>\n"
           "const other = '" + otherBase + "';\n"
           "const settled = [];\n"
           "settled.push(new Promise(r => { const i = new Image(); i.onload = i.onerror = r; i.src = other + '/img'; }));\n"
           "settled.push(fetch(other + '/fetch', {mode: 'no-cors'}).then(() => {}, () => {}));\n"
           "settled.push(new Promise(r => { try { const w = new WebSocket('" + socket + "');"
           " w.onopen = w.onerror = w.onclose = r; setTimeout(r, 5000); } catch (e) { r(); } }));\n"
           "try { navigator.sendBeacon(other + '/beacon', 'leak'); } catch (e) {}\n"
           "Promise.all(settled).then(() => { new Image().src = '" + loopback.baseURL() + "/done'; });\n"
           "</script>";
}

// A page that asks the other host every 200 ms and, after each attempt has settled, tells the
// loopback server "/tick".
std::string pollingPage(const LoopbackHttpServer& other, const LoopbackHttpServer& loopback)
{
    return "<!doctype html><title>poll</title><script>\n"
           "setInterval(() => {\n"
           "  fetch('" + other.baseURL() + "/poll', {mode: 'no-cors', cache: 'no-store'}).then(() => {}, () => {})\n"
           "    .then(() => fetch('" + loopback.baseURL() + "/tick', {mode: 'no-cors', cache: 'no-store'}))"
           ".catch(() => {});\n"
           "}, 200);\n"
           "</script>";
}

// Where the page comes from: the loopback server, or a file.
enum class PageOrigin { loopback, file };

// Opens the four-request page in the active tab and waits until it reported "/done".
void openFourRequestsPage(BrowserViewModel& engine, PageOrigin origin, LoopbackHttpServer& loopback,
                          const LoopbackHttpServer& other, const TemporaryDirectory& folder)
{
    std::string html = fourRequestsPage(other, loopback);
    std::string address;
    if (origin == PageOrigin::loopback) {
        loopback.route("/page", htmlPage(html));
        address = loopback.baseURL() + "/page";
    } else {
        auto file = folder.path() / "page.html";
        std::ofstream(file) << html;
        address = "file://" + file.string();
    }
    engine.navigate(address);
    ASSERT_TRUE(runUntil([&] { return loopback.requestCount("/done") > 0; }));
}

constexpr PageOrigin origins[] = {PageOrigin::loopback, PageOrigin::file};

// The other host here is a plain HTTP server on 127.0.0.2, which HTTPS-only would ask in TLS: the
// switch is off, so that what reaches the server (or does not) is the kill switch's doing alone.
std::shared_ptr<BrowserViewModel> makePlainHttpEngine()
{
    auto engine = makeTestEngine();
    engine->httpsOnlyEnabled.set(false);
    return engine;
}

// A loopback page server, another host on 127.0.0.2, a folder for file pages and an engine.
struct PageAndOtherHost {
    LoopbackHttpServer loopback;
    LoopbackHttpServer other{"127.0.0.2"};
    TemporaryDirectory folder;
    std::shared_ptr<BrowserViewModel> engine = makePlainHttpEngine();
};

std::string nameOf(PageOrigin origin)
{
    return origin == PageOrigin::loopback ? "loopback page" : "file page";
}

} // namespace

TEST(KillSwitchSessionTest, WhileBlockingNoRequestOfAPageReachesAnotherHost)
{
    for (PageOrigin origin : origins) {
        SCOPED_TRACE(nameOf(origin));
        PageAndOtherHost site;
        auto& [loopback, other, folder, engine] = site;
        turnKillSwitchOn(*engine, QuantumVPNMode::off);
        EXPECT_TRUE(engine->activeTab()->isHeldByKillSwitch());

        openFourRequestsPage(*engine, origin, loopback, other, folder);
        EXPECT_TRUE(targets(other).empty()) << joined(targets(other));
    }
}

TEST(KillSwitchSessionTest, WithTheTunnelRunningThePagesRequestsGoThroughItsProxy)
{
    for (PageOrigin origin : origins) {
        SCOPED_TRACE(nameOf(origin));
        PageAndOtherHost site;
        auto& [loopback, other, folder, engine] = site;
        ASSERT_TRUE(engine->quantumVPNManager->startBuiltInLocalZaraderUzazir());
        turnKillSwitchOn(*engine, QuantumVPNMode::quantumBrowserTunnel);
        engine->refreshNetworkProtectionPolicies();
        auto tab = engine->activeTab();
        auto proxy = engine->quantumVPNManager->activeBrowserProxyConfiguration();
        ASSERT_TRUE(proxy);
        EXPECT_EQ(tab->proxyURI(), proxy->proxyURL());
        EXPECT_FALSE(tab->isHeldByKillSwitch());
        auto handshakesBefore = engine->quantumVPNManager->liveTelemetry().totalHandshakes;

        openFourRequestsPage(*engine, origin, loopback, other, folder);
        for (std::string path : {"/img", "/fetch", "/ws", "/beacon"}) {
            // A file page's WebSocket does not open through the tunnel's proxy (it stays pending
            // and reaches nothing); the README says so.
            if (origin == PageOrigin::file && path == "/ws")
                continue;
            EXPECT_TRUE(runUntil([&] { return other.requestCount(path) > 0; })) << path;
        }
        EXPECT_GT(engine->quantumVPNManager->liveTelemetry().totalHandshakes, handshakesBefore);
    }
}

TEST(KillSwitchSessionTest, APollingPageStopsReachingAnotherHostWhenTheSwitchTurnsOn)
{
    LoopbackHttpServer loopback;
    LoopbackHttpServer other("127.0.0.2");
    loopback.route("/page", htmlPage(pollingPage(other, loopback)));
    auto engine = makePlainHttpEngine();
    auto tab = engine->activeTab();
    engine->navigate(loopback.baseURL() + "/page");
    ASSERT_TRUE(runUntil([&] { return other.requestCount("/poll") >= 2; }));
    EXPECT_FALSE(tab->isHeldByKillSwitch());

    turnKillSwitchOn(*engine, QuantumVPNMode::off);
    // The open page is not reloaded: its session is held at once.
    EXPECT_EQ(engine->activeTab(), tab);
    EXPECT_TRUE(tab->isHeldByKillSwitch());
    std::size_t reached = other.requestCount("/poll");
    std::size_t ticks = loopback.requestCount("/tick");
    ASSERT_TRUE(runUntil([&] { return loopback.requestCount("/tick") >= ticks + 5; }));
    // At most the one attempt already under way when the switch turned on.
    EXPECT_LE(other.requestCount("/poll"), reached + 1);

    // Off again, the same page reaches the other host again.
    engine->settingsManager->update([](AppSettings& settings) { settings.quantumVPNKillSwitch = false; });
    EXPECT_FALSE(tab->isHeldByKillSwitch());
    std::size_t held = other.requestCount("/poll");
    EXPECT_TRUE(runUntil([&] { return other.requestCount("/poll") >= held + 2; }));
}

TEST(KillSwitchSessionTest, AHeldTabHandsEveryOtherHostByNameToAProxyAndLoopbackNamesGoDirect)
{
    gtk_init();
    // The held tab's proxy is a server of the test's own here, so that it can tell what it was
    // asked for: a host name arrives as it was written, never looked up.
    LoopbackHttpServer holdProxy;
    LoopbackHttpServer direct;
    LoopbackHttpServer other("127.0.0.2");
    direct.route("/direct", htmlPage("<p>direct</p>"));
    other.route("/other", htmlPage("<p>other</p>"));

    BrowserTab::Configuration configuration;
    configuration.killSwitchProxyURI = holdProxy.baseURL();
    configuration.heldByKillSwitch = true;
    auto tab = BrowserTab::create(std::move(configuration), {});
    ASSERT_TRUE(tab->isHeldByKillSwitch());

    struct Row {
        std::string address;
        // What the proxy records, or "" when the request must not reach it.
        std::string proxyTarget;
        // The server that must see the request directly, if any.
        LoopbackHttpServer* directServer;
    };
    std::string directPort = std::to_string(direct.port());
    std::string otherAddress = other.baseURL() + "/other";
    const std::vector<Row> rows = {
        {"http://sorvanite-blocked.invalid/x", "http://sorvanite-blocked.invalid/x", nullptr},
        {"https://sorvanite-blocked.invalid/y", "sorvanite-blocked.invalid:443", nullptr},
        {otherAddress, otherAddress, nullptr},
        {"http://127.0.0.1:" + directPort + "/direct", "", &direct},
        {"http://localhost:" + directPort + "/direct", "", &direct},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        std::size_t proxied = holdProxy.requests().size();
        std::size_t directly = row.directServer ? row.directServer->requestCount("/direct") : 0;
        webkit_web_view_load_uri(tab->webView(), row.address.c_str());
        if (row.directServer) {
            EXPECT_TRUE(runUntil([&] { return row.directServer->requestCount("/direct") > directly; }));
        } else {
            ASSERT_TRUE(runUntil([&] { return holdProxy.requests().size() > proxied; }));
            EXPECT_EQ(holdProxy.requests().back().target, row.proxyTarget);
        }
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        if (row.directServer) {
            EXPECT_EQ(holdProxy.requests().size(), proxied);
        }
    }
    EXPECT_TRUE(other.requests().empty());

    // Released, the session goes back to its own path: direct here. The release reaches the
    // network process on its own channel, and a load sent at once through the web process may get
    // there first; a user's next step comes later than that.
    tab->holdForKillSwitch(false);
    waitForNetworkSession(*tab);
    std::size_t proxied = holdProxy.requests().size();
    webkit_web_view_load_uri(tab->webView(), otherAddress.c_str());
    EXPECT_TRUE(runUntil([&] { return other.requestCount("/other") == 1; }));
    EXPECT_EQ(holdProxy.requests().size(), proxied);
}

namespace {

// A page with a frame on the other host. The frame's document tells the loopback server whether it
// was loaded as the tab's page ("/where?top=true") or inside its frame ("/where?top=false").
std::string framedPage(const LoopbackHttpServer& other)
{
    return "<!doctype html><title>User page</title><p>mine</p><iframe src=\"" + other.baseURL() + "/frame\"></iframe>";
}

std::string frameDocument(const LoopbackHttpServer& loopback)
{
    return "<!doctype html><title>Frame</title><script>new Image().src = '" + loopback.baseURL() +
           "/where?top=' + (window.top === window);</script>";
}

} // namespace

TEST(KillSwitchFrameTest, ABlockedFrameStaysInItsFrameAndARebuildNeverMakesItTheTabsPage)
{
    for (PageOrigin origin : origins) {
        SCOPED_TRACE(nameOf(origin));
        PageAndOtherHost site;
        auto& [loopback, other, folder, engine] = site;
        other.route("/frame", htmlPage(frameDocument(loopback)));
        std::string address;
        if (origin == PageOrigin::loopback) {
            loopback.route("/page", htmlPage(framedPage(other)));
            address = loopback.baseURL() + "/page";
        } else {
            auto file = folder.path() / "page.html";
            std::ofstream(file) << framedPage(other);
            address = "file://" + file.string();
        }
        turnKillSwitchOn(*engine, QuantumVPNMode::off);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));

        std::uint64_t generation = tab->navigationGeneration();
        engine->navigate(address);
        // The page's load ends after its frame's has (refused by the held session).
        ASSERT_TRUE(runUntilPageLoaded(*tab, generation));
        flushMainLoop(*engine);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        EXPECT_FALSE(tab->isOnEnginePage()) << tab->enginePageAddress().value_or("(none)");
        EXPECT_EQ(tab->title.get(), "User page");
        EXPECT_EQ(tab->urlString.get(), address);
        EXPECT_EQ(engine->addressText.get(), address);
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "document.title"), "\"User page\"");
        EXPECT_TRUE(targets(other).empty()) << joined(targets(other));

        // The switch goes off and the tabs are rebuilt: the user's page comes back, and its frame
        // loads inside it, never as the tab's page.
        engine->settingsManager->update([](AppSettings& settings) { settings.quantumVPNKillSwitch = false; });
        engine->refreshNetworkProtectionPolicies();
        auto rebuilt = engine->activeTab();
        ASSERT_NE(rebuilt, tab);
        EXPECT_EQ(rebuilt->lastRequestedURL.get(), Url::parse(address));
        ASSERT_TRUE(runUntil([&] { return loopback.requestCount("/where?top=false") > 0 && loadEnded(*rebuilt); }))
            << joined(targets(other));
        EXPECT_EQ(loopback.requestCount("/where?top=true"), 0u);
        EXPECT_EQ(rebuilt->urlString.get(), address);
        EXPECT_EQ(rebuilt->title.get(), "User page");
    }
}

// What the navigation policy cannot tell from a frame's navigation goes to the held session; the
// main frame's one that the session refuses shows the kill-switch page for its own address.
TEST(KillSwitchFrameTest, AMainFrameNavigationThePageStartsShowsTheKillSwitchPage)
{
    struct Case {
        const char* name;
        std::string page;
        // Run in the page once it has loaded; empty: the page navigates by itself.
        std::string script;
    };
    PageAndOtherHost site;
    auto& [loopback, other, folder, engine] = site;
    std::string far = other.baseURL() + "/far";
    const std::vector<Case> cases{
        {"script", "<title>go</title><script>location.href = '" + far + "';</script>", ""},
        {"clicked link", "<title>link</title><a id=\"a\" href=\"" + far + "\">far</a>",
         "document.getElementById('a').click(); 'ok'"},
    };
    turnKillSwitchOn(*engine, QuantumVPNMode::off);
    auto tab = engine->activeTab();
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "/start" + std::to_string(++number);
        loopback.route(path, htmlPage(c.page));
        std::uint64_t generation = tab->navigationGeneration();
        engine->navigate(loopback.baseURL() + path);
        ASSERT_TRUE(runUntilPageLoaded(*tab, generation));
        if (!c.script.empty())
            evaluateJavaScript(tab->webView(), c.script);
        ASSERT_TRUE(runUntil([&] {
            return tab->showsEnginePage() && tab->enginePageAddress() == far && loadEnded(*tab);
        })) << tab->title.get() << " " << tab->tlsStatusText.get();
        EXPECT_EQ(tab->title.get(), "Blocked: VPN Kill-Switch");
        EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);
    }
    EXPECT_TRUE(targets(other).empty()) << joined(targets(other));
}
