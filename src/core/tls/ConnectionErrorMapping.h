#pragma once

#include <string>
#include <system_error>

// Which connection errors count as "waiting" and which as "failed", and the text shown for an
// error.
//
// waiting: the connection cannot proceed for now and a later attempt could succeed:
//   connection refused, network or host unreachable, network or host down, TCP connect timeout,
//   no local address free, and a name that did not resolve (not found, try again, no data).
// failed: everything else: permission refused, address family not supported, invalid
//   arguments, reset or aborted connections, a broken pipe, an unrecoverable resolver failure,
//   and every TLS failure (a certificate that does not verify, an unsupported version, an alert,
//   a stream that ends inside the handshake).
// A connection that is cancelled reports nothing.
namespace sorvanite::ConnectionErrorMapping {

enum class ConnectionState { waiting, failed };

ConnectionState classify(const std::error_code& error);

// The error's description as shown after "Cert check failed (" and the other prefixes: the
// system's message for the error ("Connection refused", "Host not found (authoritative)").
std::string describe(const std::error_code& error);

} // namespace sorvanite::ConnectionErrorMapping
