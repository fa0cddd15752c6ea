#pragma once

#include "base/Bytes.h"
#include "crypto/SecureBytes.h"
#include "tls/ProbeConnection.h"
#include "tls/ProbeFinish.h"

#include <cstdint>
#include <memory>
#include <string>

// Runs the HTTP CONNECT exchange on a ready connection to an HTTP proxy and, once the tunnel is
// open, the hello exchange through it. Every failure ends in `finish` with the step's text.
namespace sorvanite::HttpProxyConnect {

// Must be called on the connection's strand. The credential is copied into the exchange, which
// cleanses it once the request is built.
void performCONNECTAndProbe(std::shared_ptr<ProbeConnection> connection, std::string targetHost,
                            std::uint16_t targetPort, std::string userName, const SecureBytes& password,
                            Bytes clientHello, ProbeFinish finish);

} // namespace sorvanite::HttpProxyConnect
