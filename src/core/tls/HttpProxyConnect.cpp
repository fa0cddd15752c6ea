/*
 * Hands a CONNECT exchange to the generic proxy driver, which performs its steps and then sends
 * the ClientHello through the tunnel.
 */
#include "tls/HttpProxyConnect.h"

#include "tls/HttpConnectExchange.h"
#include "tls/ProxyExchangeDriver.h"

namespace sorvanite::HttpProxyConnect {

void performCONNECTAndProbe(std::shared_ptr<ProbeConnection> connection, std::string targetHost,
                            std::uint16_t targetPort, std::string userName, const SecureBytes& password,
                            Bytes clientHello, ProbeFinish finish)
{
    // The exchange copies `password` before anything asynchronous starts, so the caller's object
    // need not outlive this call.
    ProxyExchangeDriver<HttpConnectExchange>::run(std::move(connection),
                                                   HttpConnectExchange(targetHost, targetPort, userName, password),
                                                   std::move(clientHello), std::move(finish));
}

} // namespace sorvanite::HttpProxyConnect
