#include "tls/TorReachabilityCheck.h"

#include "base/Uuid.h"
#include "tls/OnceBox.h"
#include "tls/ProbeConnection.h"

#include <memory>

namespace sorvanite::TorReachabilityCheck {
namespace {

struct Check {
    Check(asio::io_context& context, MainExecutor& main, std::move_only_function<void(bool)> completion)
        : connection(ProbeConnection::create(context, "com.sorvanite.torcheck." + Uuid::random().string()))
        , timer(connection->strand())
        , main(main)
        , completion(std::move(completion))
    {
    }

    void finish(bool reachable)
    {
        if (!once.claim())
            return;
        connection->cancel();
        timer.cancel();
        main.post([completion = std::move(completion), reachable]() mutable { completion(reachable); });
    }

    std::shared_ptr<ProbeConnection> connection;
    asio::steady_timer timer;
    MainExecutor& main;
    OnceBox once;
    std::move_only_function<void(bool)> completion;
};

} // namespace

void check(asio::io_context& context, MainExecutor& main, std::string host, std::uint16_t port,
           std::chrono::milliseconds timeout, std::move_only_function<void(bool)> completion)
{
    if (port == 0)
        port = defaultPort;
    auto state = std::make_shared<Check>(context, main, std::move(completion));
    state->connection->start(std::move(host), port, [state](ProbeConnection::State connectionState, std::error_code) {
        state->finish(connectionState == ProbeConnection::State::ready);
    });
    asio::dispatch(state->connection->strand(), [state, timeout] {
        state->timer.expires_after(timeout);
        state->timer.async_wait([state](std::error_code error) {
            if (!error)
                state->finish(false);
        });
    });
}

} // namespace sorvanite::TorReachabilityCheck
