/*
 * Tests the inspector's check whether a Tor SOCKS5 port accepts connections, against real
 * listeners on loopback. Each test goes through check(), which starts the request, runs the queued
 * main executor until the answer arrives and returns it. The listeners count their connections, so
 * a test can tell a refusal made before connecting from a failed connection.
 */
#include "base/QueuedMainExecutor.h"
#include "support/LoopbackPort.h"
#include "support/ScriptedTcpServer.h"
#include "tls/TLSInspector.h"
#include "tls/support/TLSPeers.h"
#include "tls/support/TLSRecords.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::ScriptedTcpServer;

class TorReachabilityTest : public testing::Test {
protected:
    bool check(std::string host, std::uint16_t port)
    {
        std::vector<bool> answers;
        inspector.checkTorSOCKS5Reachable(host, port, [&](bool reachable) { answers.push_back(reachable); });
        // The answer must come through the main executor, not from inside the call, so nothing may
        // have arrived before the queue is drained.
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(main.drainUntil([&] { return !answers.empty(); }, 10s));
        // Waits past the check's own time limit, 300 ms + 100 ms = 400 ms here, so that a timeout
        // firing after the first answer would show up as a second one.
        std::this_thread::sleep_for(inspector.timeouts().torReachability + 100ms);
        main.drain();
        EXPECT_EQ(answers.size(), 1u);
        return !answers.empty() && answers.front();
    }

    static TLSInspector::Options options()
    {
        TLSInspector::Options options;
        options.timeouts.torReachability = 300ms;
        return options;
    }

    // Declared before the inspector, which is built with it: members are destroyed in reverse
    // order, so the executor outlives the inspector.
    QueuedMainExecutor main;
    TLSInspector inspector{main, options()};
};

TEST_F(TorReachabilityTest, ListeningPortIsReachableWithoutAnyByteSent)
{
    ScriptedTcpServer proxy([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    EXPECT_TRUE(check("127.0.0.1", proxy.port()));
    EXPECT_TRUE(check("localhost", proxy.port()));
    ASSERT_EQ(proxy.received().size(), 2u);
    EXPECT_TRUE(proxy.received()[0].empty());
}

TEST_F(TorReachabilityTest, ClosedPortAndUnusableHostsAreNotReachable)
{
    EXPECT_FALSE(check("127.0.0.1", test::closedLoopbackPort()));
    EXPECT_FALSE(check("", test::closedLoopbackPort()));
    // The explicit length 10 covers the nine characters and the NUL; without it the string would
    // end before the NUL.
    EXPECT_FALSE(check(std::string("127.0.0.1\0", 10), 9050));
}

// The Tor host means one thing wherever it is used: trimmed, and a blank one is the local client
// at 127.0.0.1, for the reachability check as for a probe through the proxy (and for requests,
// whose proxy address TorProxy::socksURL builds from the same rule).
TEST_F(TorReachabilityTest, BlankOrPaddedHostIsTheLocalClientForTheCheckAndTheProbe)
{
    ScriptedTcpServer listening([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    ScriptedTcpServer target(test::answeringOneHello(test::tls13ServerHello(0x11EC)));
    auto proxy = test::startMicrosocks();
    const std::string hosts[] = {"", "   ", "\n\t", " 127.0.0.1\n", "127.0.0.1"};
    for (const auto& host : hosts) {
        // PrintToString quotes and escapes the host, so a failure shows which blank or padded form
        // was in use.
        SCOPED_TRACE(testing::PrintToString(host));
        EXPECT_TRUE(check(host, listening.port()));

        std::vector<TLSInspectionResult> results;
        inspector.inspect("localhost", target.port(), true, host, proxy.port, nullptr,
                          [&](TLSInspectionResult result) { results.push_back(std::move(result)); });
        // Must be an ASSERT: it leaves the test before front() is called on an empty vector.
        ASSERT_TRUE(main.drainUntil([&] { return !results.empty(); }, 30s));
        EXPECT_EQ(results.front().errorMessage, std::nullopt);
        EXPECT_EQ(results.front().keyExchangeGroup, "X25519MLKEM768");
    }
    // Each of the five hosts makes one check, which connects to `listening`, and one probe, which
    // reaches `target` through the proxy, so both counts are 5.
    EXPECT_EQ(listening.acceptedCount(), std::size(hosts));
    EXPECT_EQ(target.acceptedCount(), std::size(hosts));
}

TEST_F(TorReachabilityTest, AHostWithANulNamesNoHostEvenWhenTheLoopbackPortListens)
{
    // The port does listen, so a host cut off at the NUL would connect and make the check succeed.
    ScriptedTcpServer proxy([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    EXPECT_FALSE(check(std::string("127.0.0.1\0", 10), proxy.port()));
    EXPECT_EQ(proxy.acceptedCount(), 0u);
}

TEST_F(TorReachabilityTest, WithoutRandomnessForItsLabelTheCheckAnswersUnreachable)
{
    ScriptedTcpServer proxy([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    {
        // The simulated failure ends with this block. The last check then succeeds on the same
        // port, which shows that the failure caused the first answer.
        Uuid::SimulatedRandomFailure failure;
        EXPECT_FALSE(check("127.0.0.1", proxy.port()));
    }
    EXPECT_EQ(proxy.acceptedCount(), 0u);
    EXPECT_TRUE(check("127.0.0.1", proxy.port()));
}

TEST_F(TorReachabilityTest, PortZeroIsTriedAs9050)
{
    // Held by pointer so that the server outlives the try block. The port is fixed by the rule
    // under test, so no free one can be chosen; if the listener cannot start, the test fails here
    // and does not go on to use a null pointer.
    std::unique_ptr<ScriptedTcpServer> proxy;
    try {
        proxy = std::make_unique<ScriptedTcpServer>([](ScriptedTcpServer::Connection& connection) {
            connection.waitForClose();
        }, 9050);
    } catch (const std::exception&) {
        GTEST_FAIL() << "port 9050 on 127.0.0.1 is taken by another program";
    }
    EXPECT_TRUE(check("127.0.0.1", 0));
    EXPECT_EQ(proxy->acceptedCount(), 1u);
}

} // namespace
} // namespace sorvanite
