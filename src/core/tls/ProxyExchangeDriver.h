#pragma once

#include "tls/ConnectionErrorMapping.h"
#include "tls/HelloExchange.h"
#include "tls/ProbeConnection.h"
#include "tls/ProbeFinish.h"

#include <memory>
#include <utility>

namespace sorvanite {

// Runs a proxy exchange state machine (Socks5ClientExchange, HttpConnectExchange) on a ready
// connection to the proxy and, once the tunnel is open, the hello exchange through it. Every
// failure ends in `finish` with the step's text. Each receive waits for
// Exchange::receiveMinimum(count) bytes at least.
template<typename Exchange>
class ProxyExchangeDriver {
public:
    // Must be called on the connection's strand.
    static void run(std::shared_ptr<ProbeConnection> connection, Exchange protocol, Bytes clientHello,
                    ProbeFinish finish)
    {
        auto state = std::make_shared<State>(State{std::move(connection), std::move(protocol), std::move(clientHello),
                                                   std::move(finish)});
        perform(state, state->protocol.start());
    }

private:
    struct State {
        std::shared_ptr<ProbeConnection> connection;
        Exchange protocol;
        Bytes clientHello;
        ProbeFinish finish;
    };

    static void perform(const std::shared_ptr<State>& state, typename Exchange::Action action)
    {
        using Kind = typename Exchange::Action::Kind;
        switch (action.kind) {
        case Kind::send:
            state->connection->send(std::move(action.bytes), [state](std::error_code error) {
                perform(state, error ? state->protocol.onSendFailed(ConnectionErrorMapping::describe(error))
                                     : state->protocol.onSent());
            });
            return;
        case Kind::receive:
            state->connection->receive(Exchange::receiveMinimum(action.count), action.count,
                                       [state](ProbeConnection::Received received) {
                                           perform(state, received.error ? state->protocol.onReceiveFailed(
                                                                               ConnectionErrorMapping::describe(received.error))
                                                                         : state->protocol.onReceived(received.data));
                                       });
            return;
        case Kind::fail:
            state->finish(ParsedServerHello::failed(std::move(action.message)));
            return;
        case Kind::tunnelOpen:
            HelloExchange::sendHelloAndReadServerHello(state->connection, std::move(state->clientHello), state->finish);
            return;
        }
    }
};

} // namespace sorvanite
