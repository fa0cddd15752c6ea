/*
 * Starts a SOCKS5 exchange for the target on the given connection and leaves all further steps,
 * the ClientHello included, to the generic driver.
 */
#include "tls/Socks5Connect.h"

#include "tls/ProxyExchangeDriver.h"
#include "tls/Socks5ClientExchange.h"

namespace sorvanite::Socks5Connect {

void performSOCKS5AndProbe(std::shared_ptr<ProbeConnection> connection, std::string targetHost,
                           std::uint16_t targetPort, Bytes clientHello, ProbeFinish finish)
{
    // The exchange copies the host into its own string, so it can outlive this call.
    ProxyExchangeDriver<Socks5ClientExchange>::run(std::move(connection),
                                                    Socks5ClientExchange(targetHost, targetPort),
                                                    std::move(clientHello), std::move(finish));
}

} // namespace sorvanite::Socks5Connect
