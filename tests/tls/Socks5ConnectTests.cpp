/*
 * Runs the raw key exchange probe of TLSInspector through SOCKS5 proxies on the loopback
 * interface. Scripted proxies come first: they fix each reply byte, record what the client sent
 * and misbehave on purpose. The last tests use microsocks in front of an OpenSSL server, a Node
 * server or a closed port. In nearly every test probeThrough starts the probe, blocks until its
 * completion arrives and returns the parsed result, in which proxy failures also appear as
 * ordinary field values.
 */
#include "base/Hex.h"
#include "base/QueuedMainExecutor.h"
#include "support/LoopbackPort.h"
#include "support/ScriptedTcpServer.h"
#include "tls/TLSInspector.h"
#include "tls/support/Completions.h"
#include "tls/support/TLSPeers.h"
#include "tls/support/TLSRecords.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::Completions;
using test::ScriptedTcpServer;

Bytes hex(std::string_view text)
{
    return Hex::decode(text).value();
}

// The left operand is taken by value, so the append works on a copy and the caller's bytes stay as
// they were.
Bytes operator+(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A scripted SOCKS5 proxy: reads the greeting, answers `greetingReply`, reads the connect request,
// answers `connectReply` and then, when `tunnel` is set, plays a TLS server that answers the
// ClientHello with an X25519MLKEM768 ServerHello.
struct FakeProxy {
    // Anything other than 05 00 here ends the script right after it is sent, and connectReply is
    // then never used.
    Bytes greetingReply;
    Bytes connectReply;
    bool tunnel = false;

    void operator()(ScriptedTcpServer::Connection& connection) const
    {
        // The greeting is 3 bytes long: version, method count and one method.
        connection.read(3);
        connection.write(greetingReply);
        if (greetingReply != hex("0500"))
            return;
        // The first 5 bytes end with the length of the host name, which tells how much is left:
        // for "example.com" 11 + 2 port bytes = 13. A client that gives up after the greeting
        // leaves the header short, and then there is no length byte to look at.
        Bytes header = connection.read(5);
        if (header.size() == 5)
            connection.read(header[4] + 2u);
        connection.write(connectReply);
        if (tunnel) {
            // The ClientHello is consumed before the answer, so the ServerHello cannot reach the
            // client ahead of its own request.
            connection.readTLSRecord();
            connection.write(test::tls13ServerHello(0x11EC, 0x1301, false, 1120));
        }
        // Keeps the connection open until the client closes it, so that the client never takes an
        // early end of stream for a failure.
        connection.waitForClose();
    }
};

class Socks5ConnectTest : public testing::Test {
protected:
    static TLSInspector::Options options()
    {
        TLSInspector::Options options;
        // Shortens the wait in the test where the proxy stays silent.
        options.timeouts.rawProbe = 1500ms;
        return options;
    }

    // host and port name the target that the proxy is asked for; only proxyPort is connected to
    // directly. If no completion arrives, the check fails and an empty result is returned, because
    // front() on an empty list would be undefined.
    ParsedServerHello probeThrough(std::uint16_t proxyPort, std::string host = "example.com", std::uint16_t port = 443)
    {
        Completions<ParsedServerHello> outcomes;
        inspector.probeRawKeyExchange(host, port, true, "127.0.0.1", proxyPort, outcomes.callback());
        EXPECT_TRUE(outcomes.waitFor(1));
        return outcomes.values().empty() ? ParsedServerHello{} : outcomes.values().front();
    }

    // Must stay above inspector: members are built in declaration order and inspector is
    // constructed from it. Destruction runs the other way, so the executor also outlives the
    // inspector.
    QueuedMainExecutor main;
    TLSInspector inspector{main, options()};
};

TEST_F(Socks5ConnectTest, TunnelThroughAScriptedProxy)
{
    // Header and bound address go out in a single write, so the client has to take them apart by
    // count.
    ScriptedTcpServer proxy(FakeProxy{hex("0500"), hex("050000017F0000010050"), true});
    auto outcome = probeThrough(proxy.port());
    EXPECT_EQ(outcome.keyExchangeGroup, "X25519MLKEM768");
    EXPECT_TRUE(outcome.isPostQuantum);
    auto received = proxy.received();
    // A single entry shows that handshake and ClientHello travelled over the same connection.
    ASSERT_EQ(received.size(), 1u);
    // The two literals join into one string: the greeting, then the start of the connect request
    // up to the name length 0B.
    Bytes expectedStart = hex("050100" "050100030B");
    auto name = asBytes("example.com");
    expectedStart.insert(expectedStart.end(), name.begin(), name.end());
    expectedStart.insert(expectedStart.end(), {0x01, 0xBB});
    // The handshake takes 3 + 5 + 11 + 2 = 21 bytes and the ClientHello record 1418 + 11 = 1429.
    // This check must stop the test on failure, since the lines below slice and index the buffer.
    ASSERT_GE(received[0].size(), expectedStart.size() + 1429);
    EXPECT_EQ(Bytes(received[0].begin(), received[0].begin() + expectedStart.size()), expectedStart);
    // Then the ClientHello for the target name, through the tunnel.
    EXPECT_EQ(received[0][expectedStart.size()], 0x16);
    EXPECT_EQ(received[0].size(), expectedStart.size() + 1418 + 11);
}

TEST_F(Socks5ConnectTest, BoundAddressAsADomainName)
{
    // The filler is 11 name bytes plus 2 port bytes. Were the client to miscount them, the
    // leftovers would be read as the start of the ServerHello and the group would not be found.
    ScriptedTcpServer proxy(FakeProxy{hex("0500"), hex("050000030B") + Bytes(13, 0x61), true});
    EXPECT_EQ(probeThrough(proxy.port()).keyExchangeGroup, "X25519MLKEM768");
    ScriptedTcpServer ipv6(FakeProxy{hex("0500"), hex("05000004") + Bytes(18, 0), true});
    EXPECT_EQ(probeThrough(ipv6.port()).keyExchangeGroup, "X25519MLKEM768");
}

TEST_F(Socks5ConnectTest, FailureTextsOfMisbehavingProxies)
{
    struct Case {
        FakeProxy proxy;
        std::string error;
    };
    // Rejected greetings need no connect reply, as the script stops before it. The truncated
    // replies are cut inside the address: the IPv4 one, for example, carries 4 of the 6 bytes due
    // after its header.
    std::vector<Case> cases{
        {{hex("05FF"), {}}, "Tor SOCKS5 auth method rejected"},
        {{hex("0400"), {}}, "Tor SOCKS5 auth method rejected"},
        {{hex("05"), {}}, "Tor SOCKS5 auth method rejected"},
        {{hex("0500"), hex("05040001")}, "Tor SOCKS5 CONNECT rejected (code 0x04)"},
        {{hex("0500"), hex("04000001")}, "Tor SOCKS5 CONNECT rejected (code 0x00)"},
        {{hex("0500"), hex("0501")}, "Tor SOCKS5 CONNECT rejected (code 0x01)"},
        {{hex("0500"), hex("05000005")}, "Unsupported SOCKS5 ATYP (0x05)"},
        {{hex("0500"), hex("0500000100000000")}, "Tor SOCKS5 CONNECT truncated IPv4 address"},
        {{hex("0500"), hex("05000004") + Bytes(17, 0)}, "Tor SOCKS5 CONNECT truncated IPv6 address"},
        {{hex("0500"), hex("05000003")}, "Tor SOCKS5 CONNECT missing domain length"},
        {{hex("0500"), hex("050000030B") + Bytes(12, 0x61)}, "Tor SOCKS5 CONNECT truncated domain address"},
    };
    for (auto& testCase : cases) {
        // The proxy closes after its scripted bytes, so short replies end the stream.
        auto script = testCase.proxy;
        // Follows the same steps as FakeProxy but returns after the connect reply instead of
        // waiting. With the connection held open, a truncated reply would run into the probe
        // timeout and not into its own error text.
        ScriptedTcpServer proxy([script](ScriptedTcpServer::Connection& connection) {
            connection.read(3);
            connection.write(script.greetingReply);
            if (script.greetingReply != hex("0500"))
                return;
            Bytes header = connection.read(5);
            if (header.size() == 5)
                connection.read(header[4] + 2u);
            connection.write(script.connectReply);
        });
        EXPECT_EQ(probeThrough(proxy.port()), ParsedServerHello::failed(testCase.error)) << testCase.error;
    }
}

TEST_F(Socks5ConnectTest, ProxyThatResetsTheConnection)
{
    ScriptedTcpServer proxy([](ScriptedTcpServer::Connection& connection) {
        connection.read(3);
        connection.reset();
    });
    auto outcome = probeThrough(proxy.port());
    EXPECT_EQ(outcome.tlsVersion, "Failed");
    ASSERT_TRUE(outcome.errorMessage.has_value());
    // Either text is right: a reset can surface as a read error, or as a greeting reply without
    // usable bytes.
    EXPECT_TRUE(outcome.errorMessage->starts_with("Tor SOCKS5 greeting reply failed: ") ||
                *outcome.errorMessage == "Tor SOCKS5 auth method rejected")
        << *outcome.errorMessage;
}

TEST_F(Socks5ConnectTest, SilentProxyEndsWithTheProbeTimeout)
{
    ScriptedTcpServer proxy([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    auto outcome = probeThrough(proxy.port());
    EXPECT_EQ(outcome.keyExchangeGroup, "Timed out");
    // The seconds in this text do not follow the 1500 ms set in options().
    EXPECT_EQ(outcome.errorMessage, "Hx TLS probe timed out after 6s");
}

TEST_F(Socks5ConnectTest, UnreachableProxyIsReportedAsTorUnreachable)
{
    auto outcome = probeThrough(test::closedLoopbackPort());
    // A refused connection to the proxy itself gives "Unavailable", unlike errors during the
    // handshake, which give "Failed".
    EXPECT_EQ(outcome, (ParsedServerHello{"Unavailable", false, "N/A", "Tor SOCKS5 unreachable", std::nullopt, false,
                                          false, "Connection refused"}));
}

TEST_F(Socks5ConnectTest, TooLongHostIsRefusedBeforeTheConnectRequest)
{
    TLSInspector::Options withFixedHello = options();
    // A fixed 5-byte record replaces the real ClientHello, so that building one for a
    // 256-character name plays no part and the SOCKS5 length check decides the outcome.
    withFixedHello.clientHelloFactory = [](std::string_view) -> std::expected<Bytes, TLSInspectorError> {
        return Bytes{0x16, 0x03, 0x01, 0x00, 0x00};
    };
    TLSInspector fixed(main, withFixedHello);
    ScriptedTcpServer proxy(FakeProxy{hex("0500"), {}});
    Completions<ParsedServerHello> outcomes;
    fixed.probeRawKeyExchange(std::string(256, 'a'), 443, true, "127.0.0.1", proxy.port(), outcomes.callback());
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.values().front(), ParsedServerHello::failed("Hostname too long for SOCKS5 ATYP=0x03"));
}

TEST_F(Socks5ConnectTest, MicrosocksResolvesTheNameAndTunnelsToOpenSsl)
{
    auto server = test::startOpenSslServer({"-tls1_3"});
    auto proxy = test::startMicrosocks();
    auto outcome = probeThrough(proxy.port, "localhost", server.port);
    // The name "localhost" is sent to the proxy as text and resolved there. The server picks the
    // classical group 0x001D, so the post-quantum flag stays false.
    EXPECT_EQ(outcome, (ParsedServerHello{"TLS 1.3", true, "TLS_AES_256_GCM_SHA384", "X25519 (Classical)", 0x001D,
                                          false, false, std::nullopt}));
}

TEST_F(Socks5ConnectTest, MicrosocksTunnelsToThePostQuantumServer)
{
    auto server = test::startNodeServer("X25519MLKEM768");
    auto proxy = test::startMicrosocks();
    auto outcome = probeThrough(proxy.port, "localhost", server.port);
    EXPECT_EQ(outcome.keyExchangeGroup, "X25519MLKEM768");
    EXPECT_EQ(outcome.keyExchangeCode, 0x11EC);
    EXPECT_TRUE(outcome.isPostQuantum);
}

TEST_F(Socks5ConnectTest, MicrosocksRejectsAClosedTarget)
{
    auto proxy = test::startMicrosocks();
    auto outcome = probeThrough(proxy.port, "127.0.0.1", test::closedLoopbackPort());
    EXPECT_EQ(outcome.tlsVersion, "Failed");
    ASSERT_TRUE(outcome.errorMessage.has_value());
    // The exact code depends on how the proxy maps the refused connection, so just the prefix is
    // fixed; 0x00 is ruled out because it means success.
    EXPECT_TRUE(outcome.errorMessage->starts_with("Tor SOCKS5 CONNECT rejected (code 0x")) << *outcome.errorMessage;
    EXPECT_NE(*outcome.errorMessage, "Tor SOCKS5 CONNECT rejected (code 0x00)");
}

} // namespace
} // namespace sorvanite
