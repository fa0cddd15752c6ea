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
// Every write leaves at once (no Nagle delay). A tunnel writes whole messages (a frame, a reply)
// and often two small ones in a row ("OK" and the first data, the 200 reply and the first data):
// held back, the second waits for the peer's delayed acknowledgement of the first.
void sendPromptly(asio::ip::tcp::socket& socket);

} // namespace sorvanite::TunnelSocket
