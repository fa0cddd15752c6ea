#include "base/QueuedMainExecutor.h"
#include "support/LoopbackPort.h"
#include "support/ScriptedTcpServer.h"
#include "tls/TLSInspector.h"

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
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(main.drainUntil([&] { return !answers.empty(); }, 10s));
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
    EXPECT_FALSE(check(std::string("127.0.0.1\0", 10), 9050));
}

TEST_F(TorReachabilityTest, HostIsNotTrimmed)
{
    ScriptedTcpServer proxy([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    EXPECT_FALSE(check(" 127.0.0.1", proxy.port()));
}

TEST_F(TorReachabilityTest, AnEmptyHostNamesNoHostEvenWhenTheLoopbackPortListens)
{
    ScriptedTcpServer proxy([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    EXPECT_FALSE(check("", proxy.port()));
    EXPECT_FALSE(check(std::string("127.0.0.1\0", 10), proxy.port()));
    EXPECT_EQ(proxy.acceptedCount(), 0u);
}

TEST_F(TorReachabilityTest, PortZeroIsTriedAs9050)
{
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
