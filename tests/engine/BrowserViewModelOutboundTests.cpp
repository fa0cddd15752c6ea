/*
 * Checks which network path the engine's own requests take, as opposed to the pages a tab loads.
 * One test asks for the path directly while a single engine moves through kill switch, tunnel and
 * settings changes. The others navigate a real tab against a local server and judge by what that
 * server accepted and by the tunnel's count of bytes sent. Page loads, searches and probes finish
 * on the main loop, so results are awaited with runUntil before they are read.
 */
#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"
#include "search/AnonymousSearchEngine.h"
#include "support/ScriptedTcpServer.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// An engine whose search services all live at `hostAndPort`.
std::shared_ptr<BrowserViewModel> engineSearchingAt(const std::string& hostAndPort)
{
    // GTK must be initialised before the engine creates its first tab's web view.
    gtk_init();
    BrowserEngineEnvironment environment;
    environment.userDefaults = std::make_shared<KeyValueStore>();
    // With one address in all ten places, a single server's accepted count covers whichever
    // services a search asks.
    environment.searchHosts = SearchServiceHosts{hostAndPort, hostAndPort, hostAndPort, hostAndPort, hostAndPort,
                                                 hostAndPort, hostAndPort, hostAndPort, hostAndPort, hostAndPort};
    return BrowserViewModel::create(std::move(environment));
}


// Accepts connections and answers the TLS hello with plain text, which ends each request at once.
ScriptedTcpServer::Handler hangUp()
{
    return [](ScriptedTcpServer::Connection& connection) {
        // Nothing is answered until part of the client's hello has arrived, so handshake bytes
        // have already been sent when the request fails.
        connection.read(1);
        const std::string reply = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
        connection.write(ByteView(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    };
}

// A blocked search and a search whose services hang up both end with this text. It only tells that
// the search is over; each test needs other evidence of the path taken.
const std::string zeroResults = "Hx Anon Search \u00B7 0 results";

} // namespace

// The steps build on each other: the kill switch stays on from its first use to the end, and the
// tunnel mode stays set once chosen.
TEST(BrowserViewModelOutboundTest, ThePathFollowsTheKillSwitchTorAndTheTunnel)
{
    auto engine = makeTestEngine();
    using Kind = NetworkPath::Kind;
    EXPECT_EQ(engine->outboundNetworkPath("example.com", false).kind(), Kind::direct);
    // With socks5h the proxy resolves the host name, so no local DNS lookup gives it away.
    EXPECT_EQ(engine->outboundNetworkPath("example.com", true).proxy(), "socks5h://127.0.0.1:9050");

    turnKillSwitchOn(*engine);
    for (std::string_view host : {"example.com", "127.0.0.2", "127.0.0.2:8443", ""})
        EXPECT_EQ(engine->outboundNetworkPath(host, true).kind(), Kind::blocked) << host;
    // The exemption ignores letter case, a port and IPv6 brackets: "[::1]:443" counts the same as
    // "::1".
    for (std::string_view host : {"127.0.0.1", "127.0.0.1:8443", "LocalHost", "[::1]:443", "::1"})
        EXPECT_EQ(engine->outboundNetworkPath(host, false).kind(), Kind::direct) << host;

    // The running tunnel carries the requests; in its own mode it also satisfies the kill switch.
    auto started = engine->quantumVPNManager->startBuiltInLocalZaraderUzazir();
    ASSERT_TRUE(started);
    EXPECT_EQ(engine->outboundNetworkPath("example.com", false).kind(), Kind::blocked) << "mode off is never protected";
    // Only the mode changes. The path below must still carry the port that the start returned, so
    // the running relay stays in place.
    engine->settingsManager->update(
        [](AppSettings& settings) { settings.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel; });
    auto path = engine->outboundNetworkPath("example.com", false);
    EXPECT_EQ(path.kind(), Kind::httpProxy);
    EXPECT_EQ(path.proxy(), "http://127.0.0.1:" + std::to_string(started->second));
    auto proxy = engine->quantumVPNManager->activeBrowserProxyConfiguration();
    ASSERT_TRUE(proxy);
    EXPECT_EQ(path.proxyUserName(), proxy->userName);
    ASSERT_NE(path.proxyPassword(), nullptr);
    // Compared inside EXPECT_TRUE, so a failure does not print the password.
    EXPECT_TRUE(*path.proxyPassword() == proxy->password);
    // Tor wins over the tunnel, as it does for the tabs.
    EXPECT_EQ(engine->outboundNetworkPath("example.com", true).kind(), Kind::socks5);
    // Kill switch and tunnel mode are both still on, so losing the tunnel closes the path instead
    // of falling back to a direct one.
    engine->quantumVPNManager->stopBrowserTunnel();
    EXPECT_EQ(engine->outboundNetworkPath("example.com", false).kind(), Kind::blocked);
}

TEST(BrowserViewModelOutboundTest, WhileTheKillSwitchBlocksAnInAppSearchSendsNothingAndSaysWhy)
{
    ScriptedTcpServer service(hangUp());
    auto engine = engineSearchingAt("127.0.0.2:" + std::to_string(service.port()));
    turnKillSwitchOn(*engine);
    auto tab = engine->activeTab();
    engine->navigate("post quantum");
    ASSERT_TRUE(runUntil([&] { return tab->tlsStatusText.get() == zeroResults; }));
    // The status text does not show that the results page has loaded, so the load is awaited too
    // before its body is read.
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    auto text = evaluateJavaScript(tab->webView(), "document.body.innerText");
    EXPECT_NE(text.find("kill switch allows no search request"), std::string::npos) << text;
    EXPECT_EQ(service.acceptedCount(), 0u);
}

TEST(BrowserViewModelOutboundTest, WhileTheTunnelRunsAnInAppSearchGoesThroughItsProxy)
{
    ScriptedTcpServer service(hangUp());
    auto engine = engineSearchingAt("127.0.0.1:" + std::to_string(service.port()));
    auto started = engine->quantumVPNManager->startBuiltInLocalZaraderUzazir();
    ASSERT_TRUE(started);
    // Taken after the start, so that bytes sent while the tunnel was set up do not count.
    auto before = engine->quantumVPNManager->liveTelemetry();
    auto tab = engine->activeTab();
    engine->navigate("post quantum");
    ASSERT_TRUE(runUntil([&] { return tab->tlsStatusText.get() == zeroResults; }));
    // The relay opened the service's connections, and the tunnel carried the handshakes' bytes.
    EXPECT_GE(service.acceptedCount(), 1u);
    // A direct connection would also raise the accepted count; the growth in sent bytes is what
    // shows the tunnel was used.
    EXPECT_GT(engine->quantumVPNManager->liveTelemetry().bytesEncryptedTX, before.bytesEncryptedTX);
    engine->quantumVPNManager->stopBrowserTunnel();
}

TEST(BrowserViewModelOutboundTest, WhileTheTunnelRunsTheCommitProbeConnectsThroughItsProxy)
{
    HttpsPageServer server(HttpsPageServer::Kind::classicalOpenSsl);
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    auto started = engine->quantumVPNManager->startBuiltInLocalZaraderUzazir();
    ASSERT_TRUE(started);
    auto before = engine->quantumVPNManager->liveTelemetry();
    // Trust has to be in place before the navigation, or the load could fail on the test server's
    // certificate.
    server.trustIn(*tab);
    engine->navigate(server.address());
    ASSERT_TRUE(runUntil([&] { return tab->latestTLSResult.get().has_value(); }));
    const auto& result = *tab->latestTLSResult.get();
    EXPECT_EQ(result.errorMessage, std::nullopt);
    EXPECT_EQ(result.keyExchangeGroup, "X25519 (Classical)");
    // This fixed text stands in the result in place of a certificate summary when the probe went
    // through an HTTP proxy.
    EXPECT_EQ(result.certSummary, TLSInspector::httpProxyCertificateText);
    EXPECT_GT(engine->quantumVPNManager->liveTelemetry().bytesEncryptedTX, before.bytesEncryptedTX);
    engine->quantumVPNManager->stopBrowserTunnel();
}
