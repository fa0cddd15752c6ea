/*
 * Checks how connection work is spread over the runtime's loops, first by asking the runtime for
 * its contexts directly, then through a listener that hands over accepted sockets with their
 * strands. Both tests tell loops apart by the id of the thread that runs their handlers. In the
 * listener test the handlers add to one vector under a mutex, and the test body polls it until
 * four connections are there, cancels the listener and then examines them.
 */
#include "tls/AsioConfig.h"
#include "tunnel/Eventually.h"
#include "tunnel/LoopbackClient.h"
#include "tunnel/LoopbackListener.h"
#include "tunnel/TunnelRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sorvanite {
namespace {

using test::eventually;
using test::LoopbackClient;

// The thread that runs a handler posted to `context`.
std::thread::id threadOf(asio::io_context& context)
{
    std::promise<std::thread::id> ran;
    asio::post(context, [&ran] { ran.set_value(std::this_thread::get_id()); });
    // Blocking here keeps the promise that the handler refers to alive until the handler has set
    // it; a context that no thread runs would block this forever.
    return ran.get_future().get();
}

TEST(TunnelRuntime, ConnectionsTakeTurnsOverLoopsOfOneThreadEach)
{
    TunnelRuntime runtime(3);
    std::vector<asio::io_context*> turns;
    for (int i = 0; i < 6; ++i)
        turns.push_back(&runtime.connectionContext());
    // The first three turns differ and the next three repeat them in order, so turns[4] is
    // turns[1].
    EXPECT_EQ(std::set(turns.begin(), turns.begin() + 3).size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(turns[i], turns[i + 3]);
    // The listeners have a loop of their own.
    EXPECT_EQ(std::ranges::find(turns, &runtime.context()), turns.end());

    // Every handler of a loop runs on that loop's one thread, never on the caller's.
    std::set<std::thread::id> threads;
    for (int i = 0; i < 3; ++i) {
        auto first = threadOf(*turns[i]);
        for (int again = 0; again < 20; ++again)
            EXPECT_EQ(threadOf(*turns[i]), first);
        threads.insert(first);
    }
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    EXPECT_FALSE(threads.contains(threadOf(runtime.context())));
}

TEST(LoopbackListener, AcceptedConnectionsTakeTurnsOverTheLoopsAndSendPromptly)
{
    // Declared before `accepted`, and so destroyed after the sockets kept there: an asio socket
    // must not outlive its context.
    TunnelRuntime runtime(2);
    struct Accepted {
        bool sendsPromptly = false;
        std::thread::id thread;
        std::shared_ptr<asio::ip::tcp::socket> socket;
    };
    std::mutex lock;
    std::vector<Accepted> accepted;
    auto listener = LoopbackListener::open(runtime);
    ASSERT_TRUE(listener.has_value());
    // A connection's opening is its first byte.
    LoopbackListener::Opening opening;
    opening.maximumBytes = 16;
    opening.complete = [](ByteView received, std::size_t) { return !received.empty(); };
    (*listener)->start(std::move(opening), [&](LoopbackListener::Arrival arrival) {
        // Starts out false, so a failed get_option leaves it false and the sendsPromptly check
        // below fails.
        asio::ip::tcp::no_delay noDelay;
        std::error_code ignored;
        arrival.socket.get_option(noDelay, ignored);
        EXPECT_EQ(arrival.length, 1u);
        // The buffer keeps the full size of maximumBytes, 16, although one byte came; only the
        // first `length` bytes were received.
        EXPECT_EQ(arrival.received.size(), 16u);
        EXPECT_EQ(arrival.received.data()[0], 'x');
        auto held = std::make_shared<asio::ip::tcp::socket>(std::move(arrival.socket));
        // The thread id is taken on the connection's strand, since this callback itself may run on
        // another loop.
        asio::dispatch(arrival.strand, [&, held, sendsPromptly = noDelay.value()] {
            std::lock_guard guard(lock);
            accepted.push_back({sendsPromptly, std::this_thread::get_id(), held});
        });
    });

    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>((*listener)->port()));
        clients.back()->send("x");
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return accepted.size() == 4;
    }));
    (*listener)->cancel();

    std::lock_guard guard(lock);
    std::set<std::thread::id> threads;
    for (const auto& connection : accepted) {
        EXPECT_TRUE(connection.sendsPromptly);
        threads.insert(connection.thread);
    }
    // Four connections in a row on two loops: two on each.
    EXPECT_EQ(threads.size(), 2u);
    for (auto& connection : accepted) {
        std::error_code ignored;
        connection.socket->close(ignored);
    }
}

} // namespace
} // namespace sorvanite
