/*
 * Runs raw key exchange probes against scripted servers on the loopback interface and compares the
 * single outcome each probe delivers. A server script runs beside the test: it usually reads the
 * ClientHello record, then answers in pieces, sends an alert, stays silent, closes or resets. The
 * outcome comes back through a callback into a collector, on which the test waits before it looks
 * at any value. The last test needs no network and checks how many bytes the exchange asks for
 * next.
 */
#include "base/QueuedMainExecutor.h"
#include "support/LoopbackPort.h"
#include "support/ScriptedTcpServer.h"
#include "tls/HelloExchange.h"
#include "tls/TLSInspector.h"
#include "tls/support/Completions.h"
#include "tls/support/TLSRecords.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::Completions;
using test::ScriptedTcpServer;

// Short limits keep the silent server test quick. They also bound the scripts: a server's whole
// answer has to arrive within the 1000 ms of rawProbe.
TLSInspector::Options quickOptions()
{
    TLSInspector::Options options;
    options.timeouts.rawProbe = 1000ms;
    options.timeouts.certificateProbe = 400ms;
    options.timeouts.overall = 3000ms;
    return options;
}

// Members are built in the order they are declared, so main exists before the inspector that is
// given it and is destroyed after it. The collector goes first on teardown, which is fine because
// its callback may outlive it.
class HelloExchangeTest : public testing::Test {
protected:
    // Usable once per test: the collector belongs to the fixture and must hold exactly one outcome
    // at the end, so a second call would fail the count. Tests that need several probes, or an
    // inspector of their own, use a separate collector. Each call takes at least 1100 ms, the 1000
    // ms limit plus a margin of 100 ms.
    ParsedServerHello probe(std::uint16_t port, std::string host = "127.0.0.1")
    {
        inspector.probeRawKeyExchange(host, port, false, "", 0, outcomes.callback());
        EXPECT_TRUE(outcomes.waitFor(1));
        // Late events (the probe's timer, the peer closing) must not add a second outcome.
        std::this_thread::sleep_for(inspector.timeouts().rawProbe + 100ms);
        EXPECT_EQ(outcomes.size(), 1u);
        auto values = outcomes.values();
        // The expectations above don't stop the function, so an empty list has to be handled here;
        // front() on it would be undefined.
        return values.empty() ? ParsedServerHello{} : values.front();
    }

    QueuedMainExecutor main;
    TLSInspector inspector{main, quickOptions()};
    Completions<ParsedServerHello> outcomes;
};

TEST_F(HelloExchangeTest, ServerHelloInSeveralChunks)
{
    Bytes answer = test::tls13ServerHello(0x11EC, 0x1302, false, 1120);
    ScriptedTcpServer server([&](ScriptedTcpServer::Connection& connection) {
        connection.readTLSRecord();
        ByteView view(answer);
        // The first piece is shorter than the 5-byte record header, so the length isn't known yet
        // after it. The next covers offsets 3 to 502, and the last starts at 503. The pauses make
        // it likely that each piece reaches the probe as a read of its own.
        connection.write(view.first(3));
        std::this_thread::sleep_for(20ms);
        connection.write(view.subspan(3, 500));
        std::this_thread::sleep_for(20ms);
        connection.write(view.subspan(503));
        // Keeping the connection open proves that the probe stops at the complete record and
        // doesn't wait for the end of the stream.
        connection.waitForClose();
    });
    auto outcome = probe(server.port());
    EXPECT_EQ(outcome, (ParsedServerHello{"TLS 1.3", true, "TLS_AES_256_GCM_SHA384", "X25519MLKEM768", 0x11EC, true,
                                          false, std::nullopt}));
    // The server got exactly one ClientHello record, for an address literal without server_name.
    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), 1409u);
}

TEST_F(HelloExchangeTest, ServerHelloOneByteAtATimeWhileTheServerKeepsTheConnectionOpen)
{
    Bytes answer = test::tls13ServerHello(0x001D);
    ScriptedTcpServer server([&](ScriptedTcpServer::Connection& connection) {
        connection.readTLSRecord();
        connection.writeSlowly(answer, 2ms);
        connection.waitForClose();
    });
    auto outcome = probe(server.port(), "localhost");
    EXPECT_EQ(outcome.keyExchangeGroup, "X25519 (Classical)");
    EXPECT_FALSE(outcome.errorMessage.has_value());
    ASSERT_EQ(server.received().size(), 1u);
    // A host name adds a server_name extension to the 1409 bytes seen for an address literal: 9
    // bytes of framing make 1418, and the 9 letters of "localhost" make 1427.
    EXPECT_EQ(server.received()[0].size(), 1418u + 9);
}

TEST_F(HelloExchangeTest, AlertFromTheServer)
{
    ScriptedTcpServer server([](ScriptedTcpServer::Connection& connection) {
        connection.readTLSRecord();
        // An alert record: type 0x15, version 0x0303, length 2, then level 2 and description 0x2F,
        // which is the 47 in the expected message.
        connection.write(Bytes{0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x2F});
    });
    auto outcome = probe(server.port());
    EXPECT_EQ(outcome.tlsVersion, "TLS Alert");
    EXPECT_EQ(outcome.errorMessage, "Server returned TLS Alert (level 2, code 47)");
}

TEST_F(HelloExchangeTest, StreamEndsBeforeACompleteServerHello)
{
    // The three cuts fall before any byte, inside the 5-byte record header, and after the header
    // but inside the body. All must give the same error.
    for (std::size_t sent : {0u, 4u, 60u}) {
        Bytes answer = test::tls13ServerHello(0x001D);
        ScriptedTcpServer server([&](ScriptedTcpServer::Connection& connection) {
            connection.readTLSRecord();
            connection.write(ByteView(answer).first(sent));
        });
        Completions<ParsedServerHello> own;
        inspector.probeRawKeyExchange("127.0.0.1", server.port(), false, "", 0, own.callback());
        ASSERT_TRUE(own.waitFor(1));
        EXPECT_EQ(own.values().front(), ParsedServerHello::failed("Connection closed before complete ServerHello"))
            << sent;
    }
}

TEST_F(HelloExchangeTest, ConnectionResetAtOnce)
{
    ScriptedTcpServer server([](ScriptedTcpServer::Connection& connection) { connection.reset(); });
    auto outcome = probe(server.port());
    EXPECT_EQ(outcome.tlsVersion, "Failed");
    ASSERT_TRUE(outcome.errorMessage.has_value());
    // Whether the reset reaches the connection's set-up, the send or the first read depends on
    // how the threads are scheduled; each is reported as a failure with its own text.
    bool duringSetUp = outcome.keyExchangeGroup == "Connection failed";
    // The group field tells the phases apart. A reset during the exchange may also look like a
    // plain end of stream, hence the last alternative.
    bool duringExchange = outcome.keyExchangeGroup == "Failed"
        && (outcome.errorMessage->starts_with("Failed reading ServerHello: ")
            || outcome.errorMessage->starts_with("Failed to send ClientHello: ")
            || *outcome.errorMessage == "Connection closed before complete ServerHello");
    EXPECT_TRUE(duringSetUp || duringExchange) << outcome.keyExchangeGroup << ": " << *outcome.errorMessage;
}

TEST_F(HelloExchangeTest, ServerThatNeverAnswersTimesOut)
{
    // The server accepts and then says nothing, so only the probe's own timer can end it.
    ScriptedTcpServer server([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    auto outcome = probe(server.port());
    EXPECT_EQ(outcome, (ParsedServerHello{"Timeout", false, "N/A", "Timed out", std::nullopt, false, false,
                                          "Hx TLS probe timed out after 6s"}));
}

TEST_F(HelloExchangeTest, ClosedPortIsWaiting)
{
    // A refused connection counts as waiting, yet it is reported at once with its reason instead
    // of running into the timeout.
    auto outcome = probe(test::closedLoopbackPort());
    EXPECT_EQ(outcome, (ParsedServerHello{"Unavailable", false, "N/A", "Connection waiting", std::nullopt, false,
                                          false, "Connection refused"}));
}

TEST_F(HelloExchangeTest, HelloBuildFailureMakesNoConnection)
{
    TLSInspector::Options options = quickOptions();
    options.clientHelloFactory = [](std::string_view) -> std::expected<Bytes, TLSInspectorError> {
        return std::unexpected(TLSInspectorError{"TLSInspector", -1, "Failed to generate ClientHello random bytes (OSStatus -1)"});
    };
    TLSInspector failing(main, options);
    // This server is there only to count connections. The count is read after the outcome has
    // arrived, when the failed build has already ended the probe.
    ScriptedTcpServer server([](ScriptedTcpServer::Connection&) {});
    Completions<ParsedServerHello> own;
    failing.probeRawKeyExchange("127.0.0.1", server.port(), false, "", 0, own.callback());
    ASSERT_TRUE(own.waitFor(1));
    EXPECT_EQ(own.values().front(),
              (ParsedServerHello{"Error", false, "N/A", "ClientHello build error", std::nullopt, false, false,
                                 "Failed to generate ClientHello random bytes (OSStatus -1)"}));
    EXPECT_EQ(server.acceptedCount(), 0u);
}

TEST_F(HelloExchangeTest, InvalidEndpoints)
{
    Completions<ParsedServerHello> own;
    // Three bad calls: target port 0 on a direct connection, an empty proxy host, and proxy port
    // 0. The checks go by index, so outcomes must arrive in the order of the calls.
    inspector.probeRawKeyExchange("localhost", 0, false, "", 0, own.callback());
    inspector.probeRawKeyExchange("localhost", 443, true, "", 9050, own.callback());
    inspector.probeRawKeyExchange("localhost", 443, true, "127.0.0.1", 0, own.callback());
    ASSERT_TRUE(own.waitFor(3));
    auto values = own.values();
    EXPECT_EQ(values[0], ParsedServerHello::failed("Invalid target port"));
    EXPECT_EQ(values[1], ParsedServerHello::failed("Invalid Tor SOCKS5 host or port"));
    EXPECT_EQ(values[2], ParsedServerHello::failed("Invalid Tor SOCKS5 host or port"));
}

// The answer is what is missing from the header or, once that is complete, from the record, capped
// at 5 and never below 1 in these cases. Two header bytes leave 3; a body of 0x7A (122) bytes is
// capped to 5; a 3-byte body with 1 byte present leaves 2; a complete record still gives 1.
TEST(HelloExchange, NextMinimumNeverAsksBeyondTheFirstRecord)
{
    EXPECT_EQ(HelloExchange::nextMinimum(Bytes{}), 5u);
    EXPECT_EQ(HelloExchange::nextMinimum(Bytes{0x16, 0x03}), 3u);
    EXPECT_EQ(HelloExchange::nextMinimum(Bytes{0x16, 0x03, 0x03, 0x00, 0x7A}), 5u);
    Bytes almost{0x16, 0x03, 0x03, 0x00, 0x03, 0x02};
    EXPECT_EQ(HelloExchange::nextMinimum(almost), 2u);
    almost.insert(almost.end(), {0x00, 0x00});
    EXPECT_EQ(HelloExchange::nextMinimum(almost), 1u);
}

} // namespace
} // namespace sorvanite
