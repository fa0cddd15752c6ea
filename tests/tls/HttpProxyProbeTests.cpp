/*
 * Sends TLS probes through an HTTP CONNECT proxy on loopback and checks both what the proxy was
 * asked for and what the inspector reports. The fixture's inspect() makes the asynchronous
 * inspector blocking: it starts a probe, then drains the main executor until the completion has
 * delivered a result. Tests pair that result with the peers' own records, such as the CONNECT
 * target or the number of accepted connections. Executor, audit store and inspector belong to the
 * fixture object, so each test starts with an empty store.
 */
#include "base/Base64.h"
#include "base/NetworkPath.h"
#include "base/QueuedMainExecutor.h"
#include "support/RecordingProxy.h"
#include "support/ScriptedTcpServer.h"
#include "tls/TLSInspector.h"
#include "tls/support/TLSPeers.h"
#include "tls/support/TLSRecords.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::RecordingProxy;
using test::ScriptedTcpServer;

SecureBytes secret(std::string_view text)
{
    return SecureBytes(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string basic(std::string_view credential)
{
    return "Basic " + Base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(credential.data()), credential.size()));
}

// The password holds a colon, a slash and a plus, so a credential that is split at the wrong colon
// or percent-encoded would not match the expected header.
NetworkPath proxyPath(std::uint16_t port)
{
    return NetworkPath::httpProxy("127.0.0.1", port, "sorvanite", secret("pa:ss/+w0rd"));
}

// Probes through an HTTP CONNECT proxy on loopback: the CONNECT with its credential goes first,
// the hello follows on the same stream, and no direct connection is opened for the certificate.
class HttpProxyProbeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::trustTestCA(); }

    TLSInspectionResult inspect(std::string host, std::uint16_t port, const NetworkPath& path)
    {
        std::vector<TLSInspectionResult> results;
        inspector.inspect(host, port, path, store,
                          [&](TLSInspectionResult result) { results.push_back(std::move(result)); });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that
        // return void. After a timeout the code therefore runs on, and the return below must guard
        // front() against an empty vector.
        EXPECT_TRUE(main.drainUntil([&] { return !results.empty(); }, 60s));
        EXPECT_EQ(results.size(), 1u);
        EXPECT_FALSE(store->allResults().empty());
        return results.empty() ? TLSInspectionResult{} : results.front();
    }

    // The inspector is built from this executor, so the executor is declared first: members are
    // destroyed in reverse order and the inspector goes while it still exists.
    QueuedMainExecutor main;
    std::shared_ptr<TLSInspectionAuditStore> store = std::make_shared<TLSInspectionAuditStore>();
    TLSInspector inspector{main};
};

TEST_F(HttpProxyProbeTest, ThroughTheProxyToARealTlsServer)
{
    auto server = test::startOpenSslServer({"-tls1_3"});
    // The proxy is given the server's real port while the CONNECT names 8443, where this test
    // starts nothing. The TLS answer thus shows that the hello went through the proxy.
    RecordingProxy proxy(RecordingProxy::Protocol::httpConnect, server.port);
    auto result = inspect("localhost", 8443, proxyPath(proxy.port()));
    EXPECT_EQ(result.errorMessage, std::nullopt);
    EXPECT_EQ(result.tlsVersion, "TLS 1.3");
    EXPECT_EQ(result.keyExchangeGroup, "X25519 (Classical)");
    EXPECT_FALSE(result.viaTor);
    EXPECT_EQ(result.certSummary, TLSInspector::httpProxyCertificateText);
    auto entries = proxy.entries();
    // Stops the test here if the count is wrong, since the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].target, "localhost:8443");
    EXPECT_EQ(entries[0].proxyAuthorization, basic("sorvanite:pa:ss/+w0rd"));
}

TEST_F(HttpProxyProbeTest, OnlyTheProxysConnectionReachesTheServer)
{
    ScriptedTcpServer target(test::answeringOneHello(test::tls13ServerHello(0x11EC)));
    RecordingProxy proxy(RecordingProxy::Protocol::httpConnect, target.port());
    auto result = inspect("example.com", 443, proxyPath(proxy.port()));
    EXPECT_EQ(result.keyExchangeGroup, "X25519MLKEM768");
    EXPECT_EQ(proxy.entries().at(0).target, "example.com:443");
    // The one connection is the proxy's. A certificate probe that went to the target as well would
    // make it two.
    EXPECT_EQ(target.acceptedCount(), 1u);
}

TEST_F(HttpProxyProbeTest, ARefusingProxyEndsTheProbeWithItsStatus)
{
    ScriptedTcpServer proxy([](ScriptedTcpServer::Connection& connection) {
        std::string head;
        // Reads one byte at a time up to the blank line that ends the request head. The 4096-byte
        // cap bounds the loop, and an empty read ends the script without a reply.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096) {
            Bytes byte = connection.read(1);
            if (byte.empty())
                return;
            head += static_cast<char>(byte[0]);
        }
        std::string reply = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
        connection.write(ByteView(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
        // Leaves closing to the client, so the probe ends because of the 407 status and not
        // because the connection dropped.
        connection.waitForClose();
    });
    auto result = inspect("example.com", 443, proxyPath(proxy.port()));
    EXPECT_EQ(result.errorMessage, "HTTP proxy CONNECT refused (HTTP 407)");
    EXPECT_FALSE(result.isPostQuantum);
    EXPECT_EQ(result.certSummary, TLSInspector::httpProxyCertificateText);
}

TEST_F(HttpProxyProbeTest, ABlockedPathOpensNoConnectionAndSaysWhy)
{
    ScriptedTcpServer target(test::answeringOneHello(test::tls13ServerHello(0x11EC)));
    // Host and port name a live listener, so zero accepted connections below must come from the
    // blocked path and not from an unreachable target.
    auto result = inspect("127.0.0.1", target.port(), NetworkPath::blocked());
    EXPECT_EQ(result.errorMessage, std::string(TLSInspector::blockedProbeText));
    EXPECT_EQ(result.keyExchangeGroup, "Blocked");
    EXPECT_EQ(result.host, "127.0.0.1");
    EXPECT_EQ(store->allResults().size(), 1u);
    EXPECT_EQ(target.acceptedCount(), 0u);
}

TEST_F(HttpProxyProbeTest, AnUnusableProxyEndpointIsRefusedWithoutNetworkActivity)
{
    // The target is valid and only the proxy port is 0, so the error has to name the proxy and not
    // the host.
    auto result = inspect("example.com", 443, NetworkPath::httpProxy("127.0.0.1", 0, "u", secret("p")));
    EXPECT_EQ(result.errorMessage, "Invalid HTTP proxy host or port");
    EXPECT_EQ(result.keyExchangeGroup, "Invalid");
}

} // namespace
} // namespace sorvanite
