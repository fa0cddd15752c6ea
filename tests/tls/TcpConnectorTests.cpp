#include "base/FileDescriptor.h"
#include "support/ScriptedTcpServer.h"
#include "tls/HostLookupService.h"
#include "tls/TcpConnector.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::ScriptedTcpServer;

// How long a test waits before it calls a connection hung. Far beyond what any step needs; a
// connection to an address that drops every SYN takes minutes to fail.
constexpr auto kHangGuard = 60s;

sockaddr_in loopback(const char* address, std::uint16_t port)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &socketAddress.sin_addr);
    return socketAddress;
}

// A listening socket on 127.0.0.2 whose accept queue is full: the kernel drops every further
// SYN, so a connection attempt neither opens nor fails (loopback's own black hole).
struct FullListener {
    FullListener()
    {
        listener = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        auto address = loopback("127.0.0.2", 0);
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener.get(), 0) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // A backlog of 0 holds one connection; it is taken here and never accepted.
        filler = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            port = 0;
    }

    FileDescriptor listener;
    FileDescriptor filler;
    std::uint16_t port = 0;
};

class TcpConnectorTest : public testing::Test {
protected:
    TcpConnectorTest()
    {
        asio::make_service<HostLookupService>(context, [this](const std::string& host) { return lookUp(host); });
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { context.run(); });
    }

    ~TcpConnectorTest() override
    {
        {
            std::lock_guard guard(lock);
            released = true;
        }
        changed.notify_all();
        work.reset();
        context.stop();
        for (auto& thread : threads)
            thread.join();
    }

    // The lookup seam: "stuck.test" waits until the test releases it and then is not found;
    // other names come from `table`.
    std::expected<HostLookupService::Addresses, std::error_code> lookUp(const std::string& host)
    {
        std::unique_lock guard(lock);
        lookedUp.push_back(host);
        changed.notify_all();
        if (host == "stuck.test") {
            changed.wait(guard, [this] { return released; });
            return std::unexpected(asio::error::host_not_found);
        }
        for (const auto& [name, addresses] : table)
            if (name == host)
                return addresses;
        return std::unexpected(asio::error::host_not_found);
    }

    struct Attempt {
        explicit Attempt(asio::io_context& context)
            : strand(asio::make_strand(context))
            , connector(strand)
            , socket(strand)
        {
        }
        TcpConnector::Strand strand;
        TcpConnector connector;
        asio::ip::tcp::socket socket;
        std::promise<std::error_code> outcome;
    };

    std::shared_ptr<Attempt> connect(const std::string& host, std::uint16_t port)
    {
        auto attempt = std::make_shared<Attempt>(context);
        asio::dispatch(attempt->strand, [attempt, host, port] {
            attempt->connector.connect(attempt->socket, host, port,
                                       [attempt](std::error_code error) { attempt->outcome.set_value(error); });
        });
        return attempt;
    }

    // The address a connected attempt reached.
    static asio::ip::tcp::endpoint peerOf(const std::shared_ptr<Attempt>& attempt)
    {
        std::error_code error;
        auto endpoint = attempt->socket.remote_endpoint(error);
        EXPECT_FALSE(error) << error.message();
        return endpoint;
    }

    static std::error_code outcomeOf(const std::shared_ptr<Attempt>& attempt)
    {
        auto future = attempt->outcome.get_future();
        if (future.wait_for(kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << "the connection neither opened nor failed";
            return asio::error::timed_out;
        }
        return future.get();
    }

    void release()
    {
        {
            std::lock_guard guard(lock);
            released = true;
        }
        changed.notify_all();
    }

    std::vector<std::pair<std::string, HostLookupService::Addresses>> table;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lookedUp;
    bool released = false;

    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::vector<std::thread> threads;
};

TEST_F(TcpConnectorTest, AddressLiteralsAreUsedWithoutALookup)
{
    ScriptedTcpServer server([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    auto attempt = connect("127.0.0.1", server.port());
    auto error = outcomeOf(attempt);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(peerOf(attempt), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    EXPECT_EQ(outcomeOf(connect("127.0.0.3", 1)), asio::error::connection_refused);
    std::lock_guard guard(lock);
    EXPECT_TRUE(lookedUp.empty());
}

// On the loopback interface a connection opens inside the call that starts it: the handler still
// runs later, on the strand, and the socket blocks as one that asio opened would.
TEST_F(TcpConnectorTest, AConnectionThatOpensAtOnceStillReportsAfterTheCall)
{
    ScriptedTcpServer server([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    auto attempt = std::make_shared<Attempt>(context);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto reportedInside = std::make_shared<std::atomic<bool>>(false);
    asio::dispatch(attempt->strand, [attempt, port = server.port(), returned, reportedInside] {
        attempt->connector.connect(attempt->socket, "127.0.0.1", port,
                                   [attempt, returned, reportedInside](std::error_code error) {
                                       if (!returned->load())
                                           reportedInside->store(true);
                                       attempt->outcome.set_value(error);
                                   });
        returned->store(true);
    });
    auto error = outcomeOf(attempt);
    ASSERT_FALSE(error) << error.message();
    EXPECT_FALSE(reportedInside->load());
    EXPECT_FALSE(attempt->socket.non_blocking());
    EXPECT_EQ(peerOf(attempt).port(), server.port());
}

TEST_F(TcpConnectorTest, AHostThatNamesNothingIsNotLookedUp)
{
    for (std::string host : {std::string(), std::string("127.0.0.1\0", 10), std::string("a.test\0b", 8)})
        EXPECT_EQ(outcomeOf(connect(host, 443)), asio::error::host_not_found);
    std::lock_guard guard(lock);
    EXPECT_TRUE(lookedUp.empty());
}

TEST_F(TcpConnectorTest, ALookupThatNeverAnswersDoesNotHoldUpAnother)
{
    ScriptedTcpServer server([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    table = {{"live.test", {asio::ip::make_address("127.0.0.1")}}};
    auto stuck = connect("stuck.test", server.port());
    {
        // The stuck lookup has started before the live one is asked for.
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, kHangGuard, [this] { return !lookedUp.empty(); }));
    }
    auto live = connect("live.test", server.port());
    ASSERT_FALSE(outcomeOf(live));
    EXPECT_EQ(peerOf(live).port(), server.port());
    // The stuck one is still waiting for its name server; once it answers, it reports.
    auto stuckOutcome = stuck->outcome.get_future();
    EXPECT_NE(stuckOutcome.wait_for(0s), std::future_status::ready);
    release();
    ASSERT_EQ(stuckOutcome.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(stuckOutcome.get(), asio::error::host_not_found);
}

// The first address drops every SYN: without staggered attempts the connection would wait the
// kernel's whole SYN retry time (about two minutes) before the second address is tried.
TEST_F(TcpConnectorTest, ADeadFirstAddressCostsOneDelayAndNotTheWholeLimit)
{
    // The same port on both addresses; another program may hold it on 127.0.0.1, so a few
    // ports are tried.
    std::unique_ptr<FullListener> blackHole;
    std::unique_ptr<ScriptedTcpServer> server;
    for (int tries = 0; tries < 10 && !server; ++tries) {
        blackHole = std::make_unique<FullListener>();
        ASSERT_NE(blackHole->port, 0) << "no listener on 127.0.0.2";
        try {
            server = std::make_unique<ScriptedTcpServer>(
                [](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); }, blackHole->port);
        } catch (const std::exception&) {
        }
    }
    ASSERT_TRUE(server) << "no port free on both 127.0.0.1 and 127.0.0.2";
    table = {{"two.test", {asio::ip::make_address("127.0.0.2"), asio::ip::make_address("127.0.0.1")}}};
    auto attempt = connect("two.test", blackHole->port);
    ASSERT_FALSE(outcomeOf(attempt));
    EXPECT_EQ(peerOf(attempt), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), blackHole->port));
}

// A socket that the caller bound connects from its source in one attempt, without a lookup; one
// that is refused reports the error and stays closed.
TEST_F(TcpConnectorTest, ABoundSocketConnectsFromItsSource)
{
    ScriptedTcpServer server([](ScriptedTcpServer::Connection& connection) { connection.waitForClose(); });
    const asio::ip::tcp::endpoint source(asio::ip::make_address("127.0.0.1"), 0);
    auto connectFrom = [&](const asio::ip::tcp::endpoint& destination) {
        auto attempt = std::make_shared<Attempt>(context);
        attempt->socket.open(source.protocol());
        attempt->socket.bind(source);
        auto bound = attempt->socket.local_endpoint();
        asio::dispatch(attempt->strand, [attempt, destination] {
            attempt->connector.connectFrom(attempt->socket, destination,
                                           [attempt](std::error_code error) { attempt->outcome.set_value(error); });
        });
        return std::pair(attempt, bound);
    };

    auto [connected, bound] = connectFrom({asio::ip::make_address("127.0.0.1"), server.port()});
    auto error = outcomeOf(connected);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(connected->socket.local_endpoint(), bound);
    EXPECT_EQ(peerOf(connected).port(), server.port());
    EXPECT_FALSE(connected->socket.non_blocking());

    auto [refused, unused] = connectFrom({asio::ip::make_address("127.0.0.3"), 1});
    EXPECT_EQ(outcomeOf(refused), asio::error::connection_refused);
    EXPECT_FALSE(refused->socket.is_open());
    std::lock_guard guard(lock);
    EXPECT_TRUE(lookedUp.empty());
}

TEST_F(TcpConnectorTest, EveryAddressRefusedGivesTheLastError)
{
    table = {{"refused.test", {asio::ip::make_address("127.0.0.1"), asio::ip::make_address("127.0.0.4")}}};
    EXPECT_EQ(outcomeOf(connect("refused.test", 1)), asio::error::connection_refused);
    EXPECT_EQ(outcomeOf(connect("unknown.test", 1)), asio::error::host_not_found);
}

} // namespace
} // namespace sorvanite
