/*
 * Drives a QuantumVPNManager through loopback servers and hand-written interface lists, so that
 * its results depend on neither the host's own network devices nor an outside relay. Each manager
 * gets its interfaces through withInterfaces, and probe turns the callback-based handshake check
 * into a blocking call. Status is then read back through currentStatus, which combines the
 * requested mode, the interfaces, the running browser tunnel and the last probe result. Order
 * matters within a test: a tunnel has to be started before its status or live HTTPS check means
 * anything, and a later probe replaces the result of an earlier one.
 */
#include "base/JsonReader.h"
#include "base/QueuedMainExecutor.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/ScriptedTcpServer.h"
#include "support/TestCertificateAuthority.h"
#include "tunnel/FakeRelay.h"
#include "tunnel/QuantumVPNManager.h"
#include "tunnel/TunnelTestKeys.h"

#include <gtest/gtest.h>

#include <future>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using Address = TunnelInterfaces::InterfaceAddress;

// An IPv4 caller passes four bytes, and aggregate initialisation zeroes the other twelve: {10, 8,
// 0, 2} is followed by zeros. The family therefore has to come from the ipv6 flag, as it can't be
// told from the array's size.
Address address(std::string name, std::array<std::uint8_t, 16> bytes, bool ipv6 = false, bool running = true)
{
    return Address{std::move(name), true, running, ipv6 ? Address::Family::ipv6 : Address::Family::ipv4, bytes};
}

// The list is captured by value because the manager may call the function long after this helper
// has returned.
QuantumVPNManager::Options withInterfaces(std::vector<Address> addresses)
{
    QuantumVPNManager::Options options;
    options.interfaceAddresses = [addresses] { return addresses; };
    return options;
}

// Blocks the calling thread until the probe reports, so the result has to arrive on another thread
// or from within probeRelayHandshake itself. The 60 s wait is longer than the 20 s default
// timeout, which lets a probe that times out deliver its own error instead of the text below.
TunnelResult<int> probe(QuantumVPNManager& manager, const ZaraderUzazirProfile& profile,
                        std::chrono::milliseconds timeout = 20s)
{
    std::promise<TunnelResult<int>> outcome;
    manager.probeRelayHandshake(profile, timeout, [&](TunnelResult<int> result) { outcome.set_value(std::move(result)); });
    // The callback may already have run by now; the promise's shared state keeps the value until
    // the future is taken.
    auto future = outcome.get_future();
    if (future.wait_for(60s) != std::future_status::ready)
        return std::unexpected(QuantumVPNError::commandFailed("the probe never finished"));
    return future.get();
}

// The last check covers an unrecognised raw value: "Off", with a capital, gives nullopt rather
// than falling back to some mode.
TEST(QuantumVPNModeTexts, Everything)
{
    EXPECT_EQ(displayName(QuantumVPNMode::dualHybrid), "Dual Hybrid (System Hx-VPN + Browser Tunnel)");
    EXPECT_EQ(shortLabel(QuantumVPNMode::quantumBrowserTunnel), "ML-KEM Tunnel");
    EXPECT_EQ(fromRawValue<QuantumVPNMode>("wireGuardRosenpass"), QuantumVPNMode::wireGuardRosenpass);
    EXPECT_EQ(fromRawValue<QuantumVPNMode>("Off"), std::nullopt);
}

TEST(QuantumVPNManager, InterfacesCountOnlyWhenRoutable)
{
    QuantumVPNManager manager(withInterfaces({
        address("wg0", {10, 8, 0, 2}),
        address("utun3", {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true),
        address("utun4", {169, 254, 1, 1}),
        address("tun1", {127, 0, 0, 1}),
        address("eth0", {192, 168, 1, 2}),
        address("ppp0", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, true),
        address("wg0", {10, 8, 0, 3}),
        address("tun9", {10, 0, 0, 1}, false, false),
        address("ipsec0", {0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true),
    }));
    // Two addresses on wg0 give one name, and the result is sorted: ppp0 comes first although it
    // was listed after wg0.
    EXPECT_EQ(manager.detectActiveUTunInterfaces(), (std::vector<std::string>{"ppp0", "wg0"}));
    auto status = manager.currentStatus(QuantumVPNMode::wireGuardRosenpass, std::nullopt);
    EXPECT_TRUE(status.isProtected);
    EXPECT_EQ(status.detailSummary, "Mode: WG+Rosenpass | VPN utun: ppp0, wg0 | ML-KEM Tunnel: off");
    // The same interfaces give different answers by mode: they protect the WireGuard and dual
    // modes, but not off, nor the browser tunnel mode, whose own tunnel isn't running here.
    EXPECT_FALSE(manager.currentStatus(QuantumVPNMode::off, std::nullopt).isProtected);
    EXPECT_TRUE(manager.currentStatus(QuantumVPNMode::dualHybrid, std::nullopt).isProtected);
    EXPECT_FALSE(manager.currentStatus(QuantumVPNMode::quantumBrowserTunnel, std::nullopt).isProtected);
}

TEST(QuantumVPNManager, BuiltInTunnelProtectsAndProbes)
{
    QuantumVPNManager manager(withInterfaces({}));
    auto idle = manager.currentStatus(QuantumVPNMode::dualHybrid, std::nullopt);
    EXPECT_FALSE(idle.isProtected);
    EXPECT_EQ(idle.detailSummary, "Mode: Dual Hybrid | VPN utun: none | ML-KEM Tunnel: off");
    EXPECT_EQ(manager.liveTelemetry(), ZaraderUzazirTelemetry::idle());

    auto started = manager.startBuiltInLocalZaraderUzazir();
    ASSERT_TRUE(started.has_value()) << started.error().description();
    // These are two different ports: profile.port is where the relay listens, and port is the
    // local proxy that the browser uses. The pinned endpoint below shows the first, the detail
    // summary the second.
    auto [profile, port] = *started;
    EXPECT_TRUE(manager.isUsingBuiltInLocalRelay());
    EXPECT_EQ(manager.activeTunnelProfile(), profile);
    EXPECT_EQ(manager.activeBrowserProxyConfiguration()->port, port);
    auto status = manager.currentStatus(QuantumVPNMode::quantumBrowserTunnel, std::nullopt);
    EXPECT_TRUE(status.isProtected);
    EXPECT_TRUE(status.browserTunnelRunning);
    // Starting the tunnel verifies nothing by itself; this turns true after the probe below
    // succeeds.
    EXPECT_FALSE(status.relayVerified);
    EXPECT_EQ(status.pinnedEndpoint, "127.0.0.1:" + std::to_string(profile.port));
    EXPECT_FALSE(manager.currentStatus(QuantumVPNMode::off, std::nullopt).isProtected);
    EXPECT_TRUE(manager.isKillSwitchSatisfied(QuantumVPNMode::off, false, std::nullopt));
    // With the second argument true, mode off fails the check even though the built-in tunnel is
    // still running.
    EXPECT_FALSE(manager.isKillSwitchSatisfied(QuantumVPNMode::off, true, std::nullopt));

    auto rtt = probe(manager, profile);
    ASSERT_TRUE(rtt.has_value()) << rtt.error().description();
    // A loopback round trip can take less than a millisecond, yet the reported figure has to be at
    // least 1.
    EXPECT_GE(*rtt, 1);
    status = manager.currentStatus(QuantumVPNMode::quantumBrowserTunnel, std::nullopt);
    EXPECT_TRUE(status.relayVerified);
    EXPECT_EQ(status.detailSummary, "Mode: ML-KEM Tunnel | VPN utun: none | ML-KEM Tunnel: 127.0.0.1:" +
                                        std::to_string(port) + " (Relay verified " + std::to_string(*rtt) + " ms)");

    // A probe of another endpoint replaces the stored result, which the built-in tunnel then
    // no longer shows.
    auto elsewhere = test::freshRelayKeys(test::closedLoopbackPort()).profile;
    // Nothing listens on this port, and the failure is expected as a timeout, so the short limit
    // also bounds how long the test waits.
    auto failed = probe(manager, elsewhere, 300ms);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().description(),
              "HxTPv1 handshake failed: Timed out connecting to 127.0.0.1:" + std::to_string(elsewhere.port));
    status = manager.currentStatus(QuantumVPNMode::quantumBrowserTunnel, std::nullopt);
    EXPECT_FALSE(status.relayVerified);
    // The stored failure belongs to the other endpoint, so it must not appear as an error of the
    // running tunnel.
    EXPECT_EQ(status.lastRelayError, std::nullopt);

    manager.stopBrowserTunnel();
    EXPECT_FALSE(manager.isUsingBuiltInLocalRelay());
    EXPECT_EQ(manager.activeBrowserProxyConfiguration(), std::nullopt);
    EXPECT_FALSE(manager.currentStatus(QuantumVPNMode::quantumBrowserTunnel, std::nullopt).isProtected);
    // Stopping again with no tunnel active has to be harmless.
    manager.stopBrowserTunnel();
}

TEST(QuantumVPNManager, ProbeFailuresAreRecordedForTheirEndpoint)
{
    QuantumVPNManager manager(withInterfaces({}));
    struct Case {
        test::FakeRelay::Behaviour behaviour;
        std::string text;
    };
    // One manager serves all three cases, so each failure has to take the place of the one before
    // it. Where the relay did answer, the text quotes its reply.
    for (const auto& [behaviour, text] :
         {Case{test::FakeRelay::Behaviour::closeAfterHandshake, "HxTPv1 handshake failed: Relay closed connection before PONG"},
          Case{test::FakeRelay::Behaviour::refuseConnect,
               "HxTPv1 handshake failed: Unexpected relay PING response 'ERR:Connect failed'"},
          Case{test::FakeRelay::Behaviour::flipBitAfterOk, "HxTPv1 handshake failed: Unexpected relay PING response 'OK'"}}) {
        test::FakeRelay fake(behaviour);
        auto result = probe(manager, fake.profile());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().description(), text);
        // Mode off doesn't hide the error; the record is found through the profile that is passed
        // in.
        auto status = manager.currentStatus(QuantumVPNMode::off, fake.profile());
        EXPECT_EQ(status.lastRelayError, text);
    }
    // A pin that does not match is refused before any connection and records nothing.
    auto broken = test::freshRelayKeys(4).profile;
    // 64 hex digits are the right length for a SHA-256 value, so the refusal is for a mismatch and
    // not for a malformed pin.
    broken.serverFingerprintSHA256 = std::string(64, '0');
    auto refused = probe(manager, broken);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().tunnelError()->kind(), QuantumVPNError::Case::fingerprintMismatch);
    EXPECT_EQ(manager.currentStatus(QuantumVPNMode::off, broken).lastRelayError, std::nullopt);
}

TEST(QuantumVPNManager, RemoteTunnelAndFailedStarts)
{
    QuantumVPNManager manager(withInterfaces({}));
    auto relay = test::freshRelayKeys(4433);
    // A configuration of nothing but whitespace counts as none, which wireGuardConfigInstalled
    // confirms below.
    relay.profile.wgConfigText = "  \n";
    // The test sets up no relay on port 4433, so a successful start, and the protected status
    // after it, don't depend on reaching one.
    auto port = manager.startBrowserTunnel(relay.profile);
    ASSERT_TRUE(port.has_value());
    EXPECT_FALSE(manager.isUsingBuiltInLocalRelay());
    auto status = manager.currentStatus(QuantumVPNMode::quantumBrowserTunnel, relay.profile);
    EXPECT_TRUE(status.isProtected);
    EXPECT_FALSE(status.wireGuardConfigInstalled);

    auto mismatched = relay.profile;
    mismatched.serverFingerprintSHA256 = std::string(64, 'a');
    // The first tunnel is still running here. A refused start leaves no active proxy at all,
    // rather than keeping the earlier tunnel.
    auto failed = manager.startBrowserTunnel(mismatched);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().tunnelError()->kind(), QuantumVPNError::Case::fingerprintMismatch);
    EXPECT_EQ(manager.activeBrowserProxyConfiguration(), std::nullopt);

    // The address is never the issue: without a running tunnel the check fails with the tunnel's
    // own error.
    auto check = manager.verifyLiveHTTPSThroughActiveTunnel("https://127.0.0.1:1/", 2s);
    ASSERT_FALSE(check.has_value());
    EXPECT_EQ(check.error().description(),
              "Quantum loopback proxy failed: In-Browser Quantum Tunnel is not running. Start the tunnel first.");
}

TEST(QuantumVPNManager, LiveHttpsCheckCrossesTheTunnelsFrames)
{
    test::LoopbackHttpServer server;
    server.route("/check", {404, "not here", {}, false});
    test::TestCertificateAuthority authority;
    // The frontend handles TLS and passes plain HTTP on to the server, so the check makes a real
    // TLS handshake against a certificate from the test authority. SSL_CERT_FILE is what makes
    // OpenSSL's default trust store accept that authority.
    test::LoopbackTlsFrontend tls(server.port(), authority.serverCertificateFile(), authority.serverKeyFile());
    ::setenv("SSL_CERT_FILE", authority.caFile().c_str(), 1);

    QuantumVPNManager manager(withInterfaces({}));
    ASSERT_TRUE(manager.startBuiltInLocalZaraderUzazir().has_value());
    auto check = manager.verifyLiveHTTPSThroughActiveTunnel("https://" + tls.hostAndPort() + "/check", 20s);
    ::unsetenv("SSL_CERT_FILE");
    // The variable is cleared before this point because a failing ASSERT returns from the test at
    // once and would leave it set for later tests.
    ASSERT_TRUE(check.has_value()) << check.error().description();
    // A 404 still counts as a successful check: what matters is that an HTTP response came back
    // through the tunnel.
    EXPECT_EQ(check->httpStatus, 404);
    EXPECT_GE(check->latencyMs, 1);
    EXPECT_GT(check->bytesTXDelta, 0u);
    EXPECT_GT(check->bytesRXDelta, 0u);
    EXPECT_EQ(tls.handshakeCount(), 1);
    EXPECT_EQ(manager.liveTelemetry().totalHandshakes, 1u);
    EXPECT_EQ(manager.liveTelemetry().lastTargetHost, "127.0.0.1");
}

// A page that trickles in steadily keeps the idle limits content; the check's own limit still
// ends it.
TEST(QuantumVPNManager, LiveHttpsCheckKeepsToItsTotalTimeLimit)
{
    test::ScriptedTcpServer trickling([](test::ScriptedTcpServer::Connection& connection) {
        connection.read(1);
        // The header promises 1000 bytes but 200 follow, so the response is never complete,
        // however long the client waits.
        connection.write(asBytes("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"));
        // About 60 seconds of body, a byte every 300 ms: never idle long enough to time out.
        connection.writeSlowly(Bytes(200, 'x'), 300ms);
    });
    test::TestCertificateAuthority authority;
    test::LoopbackTlsFrontend tls(trickling.port(), authority.serverCertificateFile(), authority.serverKeyFile());
    ::setenv("SSL_CERT_FILE", authority.caFile().c_str(), 1);

    QuantumVPNManager manager(withInterfaces({}));
    ASSERT_TRUE(manager.startBuiltInLocalZaraderUzazir().has_value());
    // The clock starts after the tunnel is up, so the startup time isn't counted against the
    // check.
    auto started = std::chrono::steady_clock::now();
    auto check = manager.verifyLiveHTTPSThroughActiveTunnel("https://" + tls.hostAndPort() + "/slow", 1s);
    auto took = std::chrono::steady_clock::now() - started;
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_FALSE(check.has_value());
    ASSERT_NE(check.error().httpError(), nullptr) << check.error().description();
    EXPECT_EQ(check.error().httpError()->kind(), HttpError::Kind::timedOut) << check.error().description();
    // 30 s leaves a slow machine plenty of room above the 1 s limit, yet is half of the trickle's
    // 60 s (200 bytes at 300 ms each).
    EXPECT_LT(took, 30s) << "the trickle ran its course instead";
}

TEST(QuantumVPNManager, ParsesProfilesAndCompanionConfigurations)
{
    auto relay = test::freshRelayKeys(4433);
    auto text = "\n  " + relay.profile.toJson().dump() + "  \n";
    auto parsed = QuantumVPNManager::parseProfile(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, relay.profile);
    EXPECT_EQ(QuantumVPNManager::parseProfile(" \n ").error().description(),
              "Invalid Quantum Tunnel profile: Profile JSON is empty.");
    // Text that does not decode as a profile: the decoder's own message after the profile prefix.
    for (std::string_view text : {"{", "[]", "{\"name\":\"relay\"}", "{\"name\":7,\"host\":\"h\"}"}) {
        std::string message;
        try {
            (void)ZaraderUzazirProfile::fromJson(JsonReader::parseOrThrow(text));
        } catch (const JsonDecodingError& error) {
            message = error.what();
        }
        // An empty message would mean that the text decoded after all and the case tests nothing.
        ASSERT_FALSE(message.empty()) << text;
        auto failure = QuantumVPNManager::parseProfile(text).error();
        ASSERT_NE(failure.tunnelError(), nullptr) << text;
        EXPECT_EQ(failure.tunnelError()->kind(), QuantumVPNError::Case::invalidProfile) << text;
        EXPECT_EQ(failure.description(), "Invalid Quantum Tunnel profile: " + message) << text;
    }

    // The commented-out Endpoint has to be skipped, and the real one is found despite its
    // lower-case key, indentation and surrounding spaces.
    std::string conf = "[Interface]\nPrivateKey = x\n# Endpoint = no\n[Peer]\nPublicKey = y\n  endpoint =  relay.example:51820 \n";
    EXPECT_EQ(QuantumVPNManager::extractWireGuardEndpoint(conf), "relay.example:51820");
    EXPECT_EQ(QuantumVPNManager::extractWireGuardEndpoint("[Peer]\nEndpoint =\n"), std::nullopt);
    EXPECT_TRUE(QuantumVPNManager::isWireGuardConfProbablyConfigured(conf));
    // Section headers without any keys are not enough to count as configured.
    EXPECT_FALSE(QuantumVPNManager::isWireGuardConfProbablyConfigured("[Interface]\n[Peer]\n"));
}

} // namespace
} // namespace sorvanite
