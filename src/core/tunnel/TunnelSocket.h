#pragma once

#include "tls/AsioConfig.h"

#include <cstdint>
#include <optional>

// The ways a tunnel connection ends, and the strand its operations run on.
namespace sorvanite::TunnelSocket {

using Strand = asio::strand<asio::io_context::executor_type>;

// An orderly close: the peer reads the end of the stream after what was sent (bytes that arrived
// unread are read off first, so that the close does not turn into a reset).
void close(asio::ip::tcp::socket& socket);
// An abort: a TCP reset, so that the peer never takes what it received for a complete stream.
void abort(asio::ip::tcp::socket& socket);
// Ends the sending direction only (the peer reads the end of the stream); reading goes on.
void endSending(asio::ip::tcp::socket& socket);

} // namespace sorvanite::TunnelSocket
