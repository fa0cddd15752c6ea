/*
 * Drives the inspector end to end: a test starts a peer, the fixture starts a probe and drains the
 * main executor until the result arrives, and the test compares its texts and codes. A result
 * joins two separate outcomes, the key exchange read from the server's first answer and the
 * certificate summary, so one can fail while the other succeeds. Tests that need short limits, a
 * failing hello factory or a set thread count build their own inspector over the same executor and
 * store. The last test calls the certificate probe alone and gets its answer without draining the
 * executor.
 */
#include "base/QueuedMainExecutor.h"
#include "support/LoopbackPort.h"
#include "support/ScriptedTcpServer.h"
#include "tls/TLSInspector.h"
#include "tls/support/TLSPeers.h"
#include "tls/support/TLSRecords.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::ScriptedTcpServer;

// Full probes against real servers on loopback: the hand-built hello, the certificate probe with
// the test CA as the only trusted root, the record in the audit store and the completion on the
// main executor.
class InspectorPeerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::trustTestCA(); }

    // Probes with the fixture's default inspector. The default arguments describe a direct
    // connection, so most tests pass just host and port.
    TLSInspectionResult inspect(std::string host, std::uint16_t port, bool viaTor = false, std::string torHost = "",
                                std::uint16_t torPort = 0)
    {
        return inspectWith(*inspector, std::move(host), port, viaTor, std::move(torHost), torPort);
    }

    // Starts a probe and blocks until its completion has run. The calling thread is the one that
    // drains the executor, so a completion seen on another thread did not come through the
    // executor. The checks on timing, thread and audit record apply to every test that goes
    // through here, including those whose request is refused at once.
    TLSInspectionResult inspectWith(TLSInspector& chosen, std::string host, std::uint16_t port, bool viaTor,
                                    std::string torHost, std::uint16_t torPort)
    {
        std::vector<TLSInspectionResult> results;
        std::thread::id ranOn;
        chosen.inspect(host, port, viaTor, torHost, torPort, store, [&](TLSInspectionResult result) {
            results.push_back(std::move(result));
            ranOn = std::this_thread::get_id();
        });
        EXPECT_TRUE(results.empty()); // never inside inspect()
        EXPECT_TRUE(main.drainUntil([&] { return !results.empty(); }, 30s));
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        // The failed expectation above does not stop the function, so a timeout has to return a
        // default result before front() is used.
        if (results.empty())
            return {};
        EXPECT_EQ(results.size(), 1u);
        auto recorded = store->allResults();
        EXPECT_FALSE(recorded.empty());
        if (!recorded.empty()) {
            // The store keeps growing over the calls of one test, so this also fixes its order:
            // after the sixth request of a test, front() must be the sixth result, newest first.
            EXPECT_EQ(recorded.front(), results.front()); // recorded before the completion ran
        }
        return results.front();
    }

    // Sets the three time limits and leaves the other options at their defaults. All three
    // parameters have the same type, so a swapped pair would compile: the order is raw probe,
    // certificate probe, overall.
    static TLSInspector::Options limits(std::chrono::milliseconds rawProbe, std::chrono::milliseconds certificateProbe,
                                        std::chrono::milliseconds overall)
    {
        TLSInspector::Options options;
        options.timeouts.rawProbe = rawProbe;
        options.timeouts.certificateProbe = certificateProbe;
        options.timeouts.overall = overall;
        return options;
    }

    // Declared before the inspector that is built on it, so that it is destroyed after the
    // inspector.
    QueuedMainExecutor main;
    std::shared_ptr<TLSInspectionAuditStore> store = std::make_shared<TLSInspectionAuditStore>();
    std::unique_ptr<TLSInspector> inspector = std::make_unique<TLSInspector>(main);
};

TEST_F(InspectorPeerTest, PostQuantumServerPicksX25519MLKEM768)
{
    auto server = test::startNodeServer("X25519MLKEM768");
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.host, "localhost");
    EXPECT_EQ(result.port, server.port);
    EXPECT_EQ(result.tlsVersion, "TLS 1.3");
    EXPECT_TRUE(result.isTLS13);
    EXPECT_EQ(result.keyExchangeGroup, "X25519MLKEM768");
    EXPECT_EQ(result.keyExchangeCode, 0x11EC);
    EXPECT_EQ(result.keyExchangeHex(), "0x11EC");
    EXPECT_TRUE(result.isPostQuantum);
    EXPECT_FALSE(result.isHelloRetryRequest);
    // The certificate probe uses the system's TLS library, which offers no hybrid group: a server
    // that accepts nothing else refuses it.
    EXPECT_EQ(result.certSummary, "Cert check failed (sslv3 alert handshake failure)");
    EXPECT_FALSE(result.viaTor);
    EXPECT_FALSE(result.errorMessage.has_value());
}

TEST_F(InspectorPeerTest, PostQuantumWithClassicalFallbackStillPicksTheHybrid)
{
    // With X25519 allowed as well, the certificate probe finds a group it can use and reports the
    // leaf's name, unlike in the hybrid-only test above. The raw probe must still get the hybrid.
    auto server = test::startNodeServer("X25519MLKEM768:X25519");
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.keyExchangeGroup, "X25519MLKEM768");
    EXPECT_TRUE(result.isPostQuantum);
    EXPECT_EQ(result.certSummary, "localhost");

    // In OpenSSL's group list syntax a slash starts the next, less preferred tuple, while a colon
    // separates groups within one tuple. Both forms must lead to the hybrid.
    auto slashed = test::startNodeServer("X25519MLKEM768/X25519");
    EXPECT_EQ(inspect("127.0.0.1", slashed.port).keyExchangeGroup, "X25519MLKEM768");
}

TEST_F(InspectorPeerTest, OpenSsl35ServerWithoutTheHybridAnswersX25519)
{
    // The hello carries a key share for X25519 beside the hybrid one, so this server can answer at
    // once and needs no retry request.
    auto server = test::startNodeServer("X25519");
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.keyExchangeGroup, "X25519 (Classical)");
    EXPECT_FALSE(result.isPostQuantum);
}

TEST_F(InspectorPeerTest, ClassicalTls13Server)
{
    auto server = test::startOpenSslServer({"-tls1_3"});
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.tlsVersion, "TLS 1.3");
    EXPECT_EQ(result.ciphersuite, "TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(result.keyExchangeGroup, "X25519 (Classical)");
    EXPECT_EQ(result.keyExchangeCode, 0x001D);
    EXPECT_FALSE(result.isPostQuantum);
    EXPECT_EQ(result.certSummary, "localhost");
}

TEST_F(InspectorPeerTest, HelloRetryRequestForP384)
{
    // The hello offers P-384 without a key share for it, so the server must answer with a
    // HelloRetryRequest. The group named there is reported as the key exchange, and the retry is
    // not an error.
    auto server = test::startOpenSslServer({"-tls1_3", "-groups", "P-384"});
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.tlsVersion, "TLS 1.3");
    EXPECT_TRUE(result.isHelloRetryRequest);
    EXPECT_EQ(result.keyExchangeGroup, "secp384r1 (Classical)");
    EXPECT_EQ(result.keyExchangeCode, 0x0018);
    EXPECT_FALSE(result.errorMessage.has_value());
}

TEST_F(InspectorPeerTest, Tls12OnlyServer)
{
    auto server = test::startOpenSslServer({"-tls1_2"});
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.tlsVersion, "TLS 1.2");
    EXPECT_FALSE(result.isTLS13);
    EXPECT_EQ(result.ciphersuite, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256");
    // In TLS 1.2 the ServerHello does not name the curve; that comes in a later message. The
    // result therefore has a general text and no group code.
    EXPECT_EQ(result.keyExchangeGroup, "Classical ECDHE/RSA");
    EXPECT_FALSE(result.keyExchangeCode.has_value());
    EXPECT_EQ(result.certSummary, "localhost");
}

TEST_F(InspectorPeerTest, ServerWithoutASharedCipherAnswersWithAnAlert)
{
    // The server accepts one suite that the hello does not offer, so no handshake is possible. In
    // "2:40" the 2 is the level, fatal, and the 40 is the description, handshake_failure.
    auto server = test::startOpenSslServer({"-tls1_3", "-ciphersuites", "TLS_AES_128_CCM_SHA256"});
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.tlsVersion, "TLS Alert");
    EXPECT_EQ(result.keyExchangeGroup, "Alert (2:40)");
    EXPECT_EQ(result.errorMessage, "Server returned TLS Alert (level 2, code 40)");
}

TEST_F(InspectorPeerTest, GnuTlsServer)
{
    // The priority string first removes every version and then adds TLS 1.3 back, which leaves it
    // as the only one. The group is left to the server, so the test asks only that a code is
    // present and is not post-quantum.
    auto server = test::startGnutlsServer("NORMAL:-VERS-ALL:+VERS-TLS1.3");
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.tlsVersion, "TLS 1.3");
    EXPECT_FALSE(result.isPostQuantum);
    EXPECT_TRUE(result.keyExchangeCode.has_value());
    EXPECT_FALSE(result.errorMessage.has_value());
    EXPECT_EQ(result.certSummary, "localhost");
}

TEST_F(InspectorPeerTest, CertificateFailures)
{
    const auto& pki = test::testPKI();
    // Each server here differs only in its certificate. The key exchange half of the result stays
    // the same while the summary names the reason for the refusal.
    auto wrongHost = test::startOpenSslServer({"-tls1_3"}, pki.wrongHostCertificate, pki.wrongHostKey);
    auto wrong = inspect("localhost", wrongHost.port);
    EXPECT_EQ(wrong.keyExchangeGroup, "X25519 (Classical)"); // the raw probe does not judge certificates
    EXPECT_EQ(wrong.certSummary, "Cert check failed (certificate verify failed: hostname mismatch)");

    auto selfSigned = test::startOpenSslServer({"-tls1_3"}, pki.selfSignedCertificate, pki.selfSignedKey);
    EXPECT_EQ(inspect("localhost", selfSigned.port).certSummary,
              "Cert check failed (certificate verify failed: self-signed certificate)");

    // This certificate passes verification but has no subject to show, so a fixed text takes the
    // place of the name.
    auto noSubject = test::startOpenSslServer({"-tls1_3"}, pki.noSubjectCertificate, pki.noSubjectKey);
    EXPECT_EQ(inspect("127.0.0.1", noSubject.port).certSummary, "Verified Certificate");
}

TEST_F(InspectorPeerTest, ServerBelowTls12FailsBothProbes)
{
    // OpenSSL 3 allows TLS 1.1 only at security level 0. Without that setting the server could not
    // serve even its own version, and the alert would prove nothing about the hello's lowest
    // version.
    auto server = test::startOpenSslServer({"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    auto result = inspect("localhost", server.port);
    EXPECT_EQ(result.tlsVersion, "TLS Alert");
    // Only the start is compared, because the reason in the brackets is the TLS library's own
    // wording.
    EXPECT_TRUE(result.certSummary.starts_with("Cert check failed (")) << result.certSummary;
}

TEST_F(InspectorPeerTest, ThroughMicrosocksNoOtherConnectionIsOpened)
{
    ScriptedTcpServer target(test::answeringOneHello(test::tls13ServerHello(0x11EC)));
    auto proxy = test::startMicrosocks();
    // The proxy host has a space before it and a newline after it. The probe succeeds, so both are
    // trimmed before the address is used.
    auto result = inspect("localhost", target.port(), true, " 127.0.0.1\n", proxy.port);
    EXPECT_EQ(result.keyExchangeGroup, "X25519MLKEM768");
    EXPECT_TRUE(result.viaTor);
    EXPECT_EQ(result.certSummary, "Tor SOCKS5 (remote DNS)");
    EXPECT_EQ(target.acceptedCount(), 1u); // only the proxy's connection, no certificate probe
}

TEST_F(InspectorPeerTest, InvalidRequestsAreAnsweredWithoutNetworkActivity)
{
    // One refused request with the host and error its result must carry. recordedHost differs from
    // host where surrounding whitespace is trimmed, as in " example.com ".
    struct Case {
        std::string host;
        std::uint16_t port;
        bool viaTor;
        std::string torHost;
        std::uint16_t torPort;
        std::string recordedHost;
        std::string error;
    };
    std::vector<Case> cases{
        {"   \n", 443, false, "", 0, "", "Invalid host or port"},
        {" example.com ", 0, false, "", 0, "example.com", "Invalid host or port"},
        {"", 443, true, "", 9050, "", "Invalid host or port"},
        {"example.com", 443, true, std::string("127.0.0.1\0", 10), 9050, "example.com",
         "Invalid Tor SOCKS5 host or port"},
        {"example.com", 443, true, "127.0.0.1", 0, "example.com", "Invalid Tor SOCKS5 host or port"},
        {std::string("local\0host", 10), 443, false, "", 0, std::string("local\0host", 10), "Invalid host or port"},
    };
    for (const auto& c : cases) {
        auto result = inspect(c.host, c.port, c.viaTor, c.torHost, c.torPort);
        EXPECT_EQ(result.host, c.recordedHost);
        EXPECT_EQ(result.port, c.port);
        EXPECT_EQ(result.tlsVersion, "Unknown");
        EXPECT_EQ(result.ciphersuite, "N/A");
        EXPECT_EQ(result.keyExchangeGroup, "Invalid");
        EXPECT_EQ(result.certSummary, "Invalid host/port");
        EXPECT_EQ(result.viaTor, c.viaTor);
        EXPECT_EQ(result.errorMessage, c.error);
    }
    // A refused request is recorded like a finished probe, one entry for each of the six cases.
    EXPECT_EQ(store->allResults().size(), cases.size());
    // Tor off: the proxy host is not looked at.
    auto server = test::startNodeServer("X25519MLKEM768");
    // The same empty host and port 0 would be refused with Tor on.
    EXPECT_EQ(inspect("localhost", server.port, false, "", 0).keyExchangeGroup, "X25519MLKEM768");
}

TEST_F(InspectorPeerTest, HelloBuildErrorStillRunsTheCertificateProbe)
{
    TLSInspector::Options options;
    // Replaces the builder of the hello with one that always fails. The raw probe then has nothing
    // to send, while the certificate probe does not depend on this hello and still verifies the
    // server.
    options.clientHelloFactory = [](std::string_view) -> std::expected<Bytes, TLSInspectorError> {
        return std::unexpected(TLSInspectorError{"TLSInspector", 10, "Hostname exceeds maximum 255 bytes for TLS SNI"});
    };
    TLSInspector failing(main, options);
    auto server = test::startOpenSslServer({"-tls1_3"});
    auto result = inspectWith(failing, "localhost", server.port, false, "", 0);
    EXPECT_EQ(result.tlsVersion, "Error");
    EXPECT_EQ(result.keyExchangeGroup, "ClientHello build error");
    // Only the message of the error reaches the result; its domain text and its code 10 do not
    // appear.
    EXPECT_EQ(result.errorMessage, "Hostname exceeds maximum 255 bytes for TLS SNI");
    EXPECT_EQ(result.certSummary, "localhost");
}

TEST_F(InspectorPeerTest, WithoutRandomnessBothProbesSayWhyAndTheResultStillArrives)
{
    ScriptedTcpServer server([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    TLSInspectionResult result;
    {
        // The failure lasts as long as this object, so the braces set its extent. inspect() waits
        // for the result inside them, which keeps the whole probe under the failure.
        Uuid::SimulatedRandomFailure failure;
        result = inspect("127.0.0.1", server.port());
    }
    // No identifier can be drawn without random bytes, so the result carries the nil one instead
    // of being held back.
    EXPECT_EQ(result.id, Uuid::nil());
    EXPECT_EQ(result.tlsVersion, "Error");
    EXPECT_EQ(result.keyExchangeGroup, "Random source error");
    EXPECT_EQ(result.errorMessage, std::string(Uuid::randomFailureText));
    EXPECT_EQ(result.certSummary, "Cert check failed (" + std::string(Uuid::randomFailureText) + ")");
    // Both probes fail before they open a connection, although the server is listening.
    EXPECT_EQ(server.acceptedCount(), 0u);
    // An invalid request is answered with a result too.
    {
        Uuid::SimulatedRandomFailure failure;
        result = inspect("", 443);
    }
    EXPECT_EQ(result.id, Uuid::nil());
    EXPECT_EQ(result.errorMessage, "Invalid host or port");
}

TEST_F(InspectorPeerTest, SilentServerTimesOutOnBothProbes)
{
    // The overall limit is far above the two probe limits, so each probe runs into its own limit
    // and reports its own timeout text.
    TLSInspector quick(main, limits(300ms, 300ms, 5000ms));
    ScriptedTcpServer silent([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    auto result = inspectWith(quick, "127.0.0.1", silent.port(), false, "", 0);
    EXPECT_EQ(result.tlsVersion, "Timeout");
    EXPECT_EQ(result.ciphersuite, "N/A");
    EXPECT_EQ(result.keyExchangeGroup, "Timed out");
    EXPECT_EQ(result.errorMessage, "Hx TLS probe timed out after 6s");
    EXPECT_EQ(result.certSummary, "Certificate check timed out");
}

TEST_F(InspectorPeerTest, OverallLimitBeforeEitherProbeReports)
{
    // The reverse of the test above: the overall limit of 200 ms ends the request long before the
    // probes' 3000 ms. Neither half has an outcome yet, so both get fallback texts, "Timeout"
    // instead of "Timed out" and "Certificate unverified" instead of "Certificate check timed
    // out".
    auto slow = std::make_unique<TLSInspector>(main, limits(3000ms, 3000ms, 200ms));
    ScriptedTcpServer silent([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    auto result = inspectWith(*slow, "127.0.0.1", silent.port(), false, "", 0);
    EXPECT_EQ(result.tlsVersion, "Timeout");
    EXPECT_EQ(result.keyExchangeGroup, "Timeout");
    EXPECT_EQ(result.errorMessage, "TLS handshake probe timed out");
    EXPECT_EQ(result.certSummary, "Certificate unverified");
    // The late outcomes of both probes are dropped; destroying the inspector drops the rest.
    std::this_thread::sleep_for(100ms);
    // Zero means that nothing was queued after the result, so no second completion is waiting.
    EXPECT_EQ(main.drain(), 0u);
    // Both probes still have most of their 3000 ms left, so this destroys the inspector with work
    // in progress.
    slow.reset();
}

TEST_F(InspectorPeerTest, ClosedPortIsWaitingOnBothProbes)
{
    // A refused connection is reported as a waiting state with the system's reason, in both halves
    // of the result, and not as a timeout.
    auto result = inspect("127.0.0.1", test::closedLoopbackPort());
    EXPECT_EQ(result.tlsVersion, "Unavailable");
    EXPECT_EQ(result.keyExchangeGroup, "Connection waiting");
    EXPECT_EQ(result.errorMessage, "Connection refused");
    EXPECT_EQ(result.certSummary, "Cert check waiting (Connection refused)");
}

TEST_F(InspectorPeerTest, HundredProbesAtOnceEachCompleteExactlyOnceOnTheExecutor)
{
    auto options = limits(3000ms, 3000ms, 5000ms);
    // Far fewer threads than probes, so a probe that held a thread while it waited for a silent
    // peer would delay the others.
    options.threadCount = 4;
    TLSInspector busy(main, options);
    auto pq = test::startNodeServer("X25519MLKEM768");
    auto classical = test::startOpenSslServer({"-tls1_3"});
    // Waits up to 10 s, longer than the overall limit of 5 s, so it is the inspector's limits that
    // end these probes and not the peer.
    ScriptedTcpServer silent([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(10s); });
    ScriptedTcpServer closing([](ScriptedTcpServer::Connection&) {});
    std::uint16_t closed = test::closedLoopbackPort();

    std::vector<std::uint16_t> ports;
    for (int i = 0; i < 100; ++i) {
        // Of every ten probes one meets a silent peer, one a closed port, one a peer whose script
        // ends at once, one a classical server and six the hybrid server. That mixes 60 expected
        // successes with timeouts and refusals that happen at different moments.
        switch (i % 10) {
        case 0: ports.push_back(silent.port()); break;
        case 1: ports.push_back(closed); break;
        case 2: ports.push_back(closing.port()); break;
        case 3: ports.push_back(classical.port); break;
        default: ports.push_back(pq.port); break;
        }
    }
    // Counts completions by probe index. The map reaches size 100 once each index has completed at
    // least once, and the later check for exactly 1 finds those that completed twice.
    std::map<int, int> calls;
    std::set<std::string> ids;
    std::thread::id drainer = std::this_thread::get_id();
    bool allOnDrainer = true;
    for (int i = 0; i < 100; ++i) {
        // The index is captured by value because the loop changes it before the completion runs.
        // The other variables are shared by reference without a lock, which holds only while all
        // completions run on the draining thread; allOnDrainer checks that.
        busy.inspect("localhost", ports[i], false, "", 0, store, [&, i](TLSInspectionResult result) {
            ++calls[i];
            ids.insert(result.id.string());
            allOnDrainer = allOnDrainer && std::this_thread::get_id() == drainer;
            if (ports[i] == pq.port) {
                EXPECT_EQ(result.keyExchangeGroup, "X25519MLKEM768");
            }
        });
    }
    ASSERT_TRUE(main.drainUntil([&] { return calls.size() == 100; }, 60s));
    // Every late timer and state change has had its chance to fire by now.
    std::this_thread::sleep_for(options.timeouts.overall + 500ms);
    // Runs whatever was queued during the wait of 5.5 s, so a late second completion would raise
    // its count before the loop below reads it.
    main.drain();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(calls[i], 1) << i;
    EXPECT_TRUE(allOnDrainer);
    // A set drops duplicates, so 100 entries mean that no two results share an identifier.
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(store->allResults().size(), 100u);
}

} // namespace
} // namespace sorvanite

namespace sorvanite {
namespace {

// Unlike inspect(), this call may run its completion before it returns. Nothing drains the
// executor here, so a posted answer would leave the vector empty and fail the check. Comparing the
// whole vector also rules out a second answer.
TEST(CertificateProbe, PortZeroIsAnsweredAtOnceOnTheCallingThread)
{
    QueuedMainExecutor main;
    TLSInspector inspector(main);
    std::vector<std::string> texts;
    std::thread::id ranOn;
    inspector.probeLeafCertificate("localhost", 0, [&](std::string text) {
        texts.push_back(std::move(text));
        ranOn = std::this_thread::get_id();
    });
    ASSERT_EQ(texts, std::vector<std::string>{"Invalid port"});
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
} // namespace sorvanite
