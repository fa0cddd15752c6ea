/*
 * Sends the end of the stream, then reads and discards until the peer ends, the limit passes,
 * enough bytes are dropped or the slot is evicted. start() does the setup on the socket's
 * executor; the timer and the drain() chain keep the object alive, and every ending goes through
 * finish().
 */
#include "tunnel/LingeringClose.h"

namespace sorvanite {

LingeringClose::LingeringClose(asio::ip::tcp::socket socket, AwaitingHeadLimit::Slot slot,
                               LoopbackListener::Place place)
    : m_socket(std::move(socket))
    , m_timer(m_socket.get_executor())
    , m_slot(std::move(slot))
    , m_place(std::move(place))
{
}

void LingeringClose::start(asio::ip::tcp::socket socket, std::chrono::milliseconds limit, AwaitingHeadLimit::Slot slot,
                           LoopbackListener::Place place)
{
    if (!socket.is_open())
        return;
    auto self = std::make_shared<LingeringClose>(std::move(socket), std::move(slot), std::move(place));
    asio::dispatch(self->m_socket.get_executor(), [self, limit] {
        // The place of a connection whose head never passed may be taken by a newer one.
        self->m_slot.onEvicted([weak = std::weak_ptr(self), executor = self->m_socket.get_executor()] {
            // The reference is weak because this object owns the slot that stores the handler; a
            // strong one would form a cycle.
            asio::dispatch(executor, [weak] {
                if (auto evicted = weak.lock())
                    evicted->finish();
            });
        });
        // If the place was lost already, onEvicted() ran the handler at once and finish() may have
        // closed the socket.
        if (!self->m_socket.is_open())
            return;
        TunnelSocket::endSending(self->m_socket);
        self->m_timer.expires_after(limit);
        self->m_timer.async_wait([self](std::error_code error) {
            if (!error)
                self->finish();
        });
        self->drain();
    });
}

void LingeringClose::drain()
{
    m_socket.async_read_some(asio::buffer(m_sink), [self = shared_from_this()](std::error_code error, std::size_t count) {
        self->m_drained += count;
        // The total is checked after each read of at most 16384 bytes, so 4096 full reads reach
        // the cap.
        if (error || self->m_drained >= maximumDrainedBytes) {
            self->finish();
            return;
        }
        self->drain();
    });
}

// Can run twice, since closing the socket ends a pending read whose handler calls it again; slot
// and place are given back only once.
void LingeringClose::finish()
{
    m_timer.cancel();
    TunnelSocket::close(m_socket);
    m_slot.release();
    m_place.release();
}

} // namespace sorvanite
