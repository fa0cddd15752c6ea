#include "tls/HttpProxyConnect.h"

#include "tls/ConnectionErrorMapping.h"
#include "tls/HelloExchange.h"
#include "tls/HttpConnectExchange.h"

namespace sorvanite::HttpProxyConnect {
namespace {

struct Exchange {
    std::shared_ptr<ProbeConnection> connection;
    HttpConnectExchange protocol;
    Bytes clientHello;
    ProbeFinish finish;
};

void perform(const std::shared_ptr<Exchange>& exchange, HttpConnectExchange::Action action)
{
    using Kind = HttpConnectExchange::Action::Kind;
    switch (action.kind) {
    case Kind::send:
        exchange->connection->send(std::move(action.bytes), [exchange](std::error_code error) {
            perform(exchange, error ? exchange->protocol.onSendFailed(ConnectionErrorMapping::describe(error))
                                    : exchange->protocol.onSent());
        });
        return;
    case Kind::receive:
        exchange->connection->receive(1, action.count, [exchange](ProbeConnection::Received received) {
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

void performCONNECTAndProbe(std::shared_ptr<ProbeConnection> connection, std::string targetHost,
                            std::uint16_t targetPort, std::string userName, const SecureBytes& password,
                            Bytes clientHello, ProbeFinish finish)
{
    auto exchange = std::make_shared<Exchange>(Exchange{std::move(connection),
                                                        HttpConnectExchange(targetHost, targetPort, userName, password),
                                                        std::move(clientHello), std::move(finish)});
    perform(exchange, exchange->protocol.start());
}

} // namespace sorvanite::HttpProxyConnect
