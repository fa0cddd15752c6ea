/*
 * Races a connection attempt to the proxy against a timer and reports whichever ends first.
 * check() builds one shared state, starts the connection and arms the timer on the connection's
 * strand; both callbacks hold that state and end in finish(), which claims the completion, so the
 * later one finds nothing left to claim.
 */
#include "tls/TorReachabilityCheck.h"

#include "base/OnceCompletion.h"
#include "base/TorProxy.h"
#include "base/Uuid.h"
#include "tls/ProbeConnection.h"

#include <memory>

namespace sorvanite::TorReachabilityCheck {
namespace {

struct Check {
    Check(asio::io_context& context, MainExecutor& main, const Uuid& id, std::move_only_function<void(bool)> completion)
        : connection(ProbeConnection::create(context, "com.sorvanite.torcheck." + id.string()))
        , timer(connection->strand())
        , main(main)
        , completion(std::move(completion))
    {
    }

    void finish(bool reachable)
    {
        auto done = completion.claim();
        if (!done)
            return;
        connection->cancel();
        timer.cancel();
        main.post([done = std::move(done), reachable]() mutable { done(reachable); });
    }

    // Declared before `timer`, whose construction reads this connection's strand: members are
    // initialised in declaration order.
    std::shared_ptr<ProbeConnection> connection;
    asio::steady_timer timer;
    MainExecutor& main;
    OnceCompletion<void(bool)> completion;
};

} // namespace

void check(asio::io_context& context, MainExecutor& main, std::string host, std::uint16_t port,
           std::chrono::milliseconds timeout, std::move_only_function<void(bool)> completion)
{
    if (port == 0)
        port = defaultPort;
    // The connection's label names it in diagnostics; without one nothing is tried.
    auto id = Uuid::tryRandom();
    if (!id) {
        main.post([completion = std::move(completion)]() mutable { completion(false); });
        return;
    }
    auto state = std::make_shared<Check>(context, main, *id, std::move(completion));
    state->connection->start(TorProxy::proxyHost(host), port, [state](ProbeConnection::State connectionState, std::error_code) {
        // The first state reported decides: ready answers true, any other answers false.
        state->finish(connectionState == ProbeConnection::State::ready);
    });
    asio::dispatch(state->connection->strand(), [state, timeout] {
        state->timer.expires_after(timeout);
        state->timer.async_wait([state](std::error_code error) {
            // A cancelled wait arrives with an error and is no timeout.
            if (!error)
                state->finish(false);
        });
    });
}

} // namespace sorvanite::TorReachabilityCheck
