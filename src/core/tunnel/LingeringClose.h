#pragma once

#include "tunnel/AwaitingHeadLimit.h"
#include "tunnel/LoopbackListener.h"
#include "tunnel/TunnelSocket.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sorvanite {

// Ends a connection whose reply has been sent whole while its peer may still be sending (a
// browser uploading a body that nobody reads any more). Closing at once would leave bytes unread,
// and the system answers those, and any that arrive later, with a reset that discards the reply's
// tail the peer has not read yet. So the sending direction ends (the peer reads the end of the
// stream after the whole reply), and what the peer still sends is read and dropped until it ends
// its own stream, or `limit` has passed, or maximumDrainedBytes have been dropped; then the socket
// closes. A Slot handed over is held until then, so a connection refused before its head passed
// keeps its place among the refused ones, and closes as soon as a newer one takes that place; a
// listener's Place handed over is held until it closes as well.
//
// Runs on the socket's executor (its connection's strand) and keeps itself alive until it closes.
class LingeringClose : public std::enable_shared_from_this<LingeringClose> {
public:
    static constexpr std::size_t maximumDrainedBytes = 64 * 1024 * 1024;

    static void start(asio::ip::tcp::socket socket, std::chrono::milliseconds limit,
                      AwaitingHeadLimit::Slot slot = {}, LoopbackListener::Place place = {});

    LingeringClose(asio::ip::tcp::socket socket, AwaitingHeadLimit::Slot slot, LoopbackListener::Place place);

private:
    void drain();
    void finish();

    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_timer;
    AwaitingHeadLimit::Slot m_slot;
    LoopbackListener::Place m_place;
    std::array<std::uint8_t, 16384> m_sink{};
    std::size_t m_drained = 0;
};

} // namespace sorvanite
