#pragma once

#include "base/Bytes.h"
#include "tls/ProbeConnection.h"
#include "tls/ProbeFinish.h"

#include <cstdint>
#include <memory>
#include <string>

// Runs the SOCKS5 exchange on a ready connection to the proxy and, once the tunnel
// is open, the hello exchange through it. Every failure ends in `finish` with the step's text.
namespace sorvanite::Socks5Connect {

// Must be called on the connection's strand.
void performSOCKS5AndProbe(std::shared_ptr<ProbeConnection> connection, std::string targetHost,
                           std::uint16_t targetPort, Bytes clientHello, ProbeFinish finish);

} // namespace sorvanite::Socks5Connect
