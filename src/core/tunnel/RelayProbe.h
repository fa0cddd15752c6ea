#pragma once

#include "base/Bytes.h"
#include "crypto/SecureBytes.h"
#include "tunnel/TunnelFailure.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace asio {
class io_context;
} // namespace asio

// The network half of the relay probe: one connection to the relay on a strand of its own, one
// write of `payload` (handshake and sealed "PING"), then the first server-to-client frame,
// opened at sequence 0. `completion` runs exactly once, on the probe's strand, with the reply's
// plaintext or handshakeFailed: "Timed out connecting to host:port" (the limit covers connecting,
// sending and the reply; a connection that only waits, refused or unreachable, ends this way),
// "Relay closed connection before PONG", or the connection's error text;
// a reply that does not open gives frameAuthenticationFailed.
namespace sorvanite::RelayProbe {

void exchange(asio::io_context& context, std::string host, std::uint16_t port, Bytes payload,
              SecureBytes serverToClientKey, std::chrono::milliseconds timeout,
              std::function<void(TunnelResult<Bytes>)> completion);

} // namespace sorvanite::RelayProbe
