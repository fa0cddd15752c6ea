#include "tls/Socks5Connect.h"

#include "tls/ConnectionErrorMapping.h"
#include "tls/HelloExchange.h"
#include "tls/Socks5ClientExchange.h"

namespace sorvanite::Socks5Connect {
namespace {

struct Exchange {
    std::shared_ptr<ProbeConnection> connection;
    Socks5ClientExchange protocol;
    Bytes clientHello;
    ProbeFinish finish;
};

void perform(const std::shared_ptr<Exchange>& exchange, Socks5ClientExchange::Action action)
{
    using Kind = Socks5ClientExchange::Action::Kind;
    switch (action.kind) {
    case Kind::send:
        exchange->connection->send(std::move(action.bytes), [exchange](std::error_code error) {
            perform(exchange, error ? exchange->protocol.onSendFailed(ConnectionErrorMapping::describe(error))
                                    : exchange->protocol.onSent());
        });
        return;
    case Kind::receive:
        exchange->connection->receive(action.count, action.count, [exchange](ProbeConnection::Received received) {
            perform(exchange, received.error
                                  ? exchange->protocol.onReceiveFailed(ConnectionErrorMapping::describe(received.error))
                                  : exchange->protocol.onReceived(received.data));
        });
        return;
    case Kind::fail:
        exchange->finish(ParsedServerHello::failed(std::move(action.message)));
        return;
    case Kind::tunnelOpen:
        HelloExchange::sendHelloAndReadServerHello(exchange->connection, std::move(exchange->clientHello),
                                                   exchange->finish);
        return;
    }
}

} // namespace

void performSOCKS5AndProbe(std::shared_ptr<ProbeConnection> connection, std::string targetHost,
                           std::uint16_t targetPort, Bytes clientHello, ProbeFinish finish)
{
    auto exchange = std::make_shared<Exchange>(Exchange{std::move(connection),
                                                        Socks5ClientExchange(targetHost, targetPort),
                                                        std::move(clientHello), std::move(finish)});
    perform(exchange, exchange->protocol.start());
}

} // namespace sorvanite::Socks5Connect
