/*
 * Performs one request and reply with a relay: connects, writes a ready-made payload and hands the
 * first decoded frame to the completion without judging its text. exchange() sets up a Probe and
 * starts its timer and connection; the write handler then starts readReply(), which repeats until
 * a frame is complete. Success, failure and timeout all end in finish(), where the first outcome
 * wins. The pending handlers hold shared pointers that keep the probe alive.
 */
#include "tunnel/RelayProbe.h"

#include "base/OnceCompletion.h"
#include "base/Uuid.h"
#include "tls/ConnectionErrorMapping.h"
#include "tls/ProbeConnection.h"
#include "tunnel/TunnelFrameReader.h"
#include "tunnel/TunnelSocket.h"

#include <memory>

namespace sorvanite::RelayProbe {
namespace {

constexpr std::size_t kReadSize = 8192;

struct Probe : std::enable_shared_from_this<Probe> {
    Probe(asio::io_context& context, std::function<void(TunnelResult<Bytes>)> completion)
        : strand(asio::make_strand(context))
        , socket(strand)
        , connector(strand)
        , timer(strand)
        , completion(std::move(completion))
    {
    }

    // Claiming comes first, so later outcomes return without effect. The connector, timer and
    // socket are shut down before the callback runs, so the caller is told only once the probe has
    // let go of them.
    void finish(TunnelResult<Bytes> outcome)
    {
        auto done = completion.claim();
        if (!done)
            return;
        connector.cancel();
        timer.cancel();
        TunnelSocket::close(socket);
        done(std::move(outcome));
    }

    bool isFinished() const { return completion.isClaimed(); }

    void fail(std::string message) { finish(std::unexpected(QuantumVPNError::handshakeFailed(std::move(message)))); }

    void readReply()
    {
        // Looks for a complete frame before reading more, since a frame may arrive split over
        // several reads. A decoding error ends the probe at once.
        auto frame = reader.next();
        if (!frame) {
            finish(std::unexpected(frame.error()));
            return;
        }
        if (*frame) {
            finish(std::move(**frame));
            return;
        }
        // The read writes straight into the reader's buffer, so nothing may touch that buffer
        // until the handler commits the bytes.
        auto room = reader.buffer().prepare(kReadSize);
        socket.async_read_some(asio::buffer(room.data(), room.size()),
                               asio::bind_executor(strand, [self = shared_from_this()](std::error_code error, std::size_t count) {
                                   if (self->isFinished())
                                       return;
                                   // Bytes that arrived are used before the error is looked at; a
                                   // lasting error shows up again on the next read if the frame is
                                   // still incomplete.
                                   self->reader.buffer().commit(count);
                                   if (count > 0)
                                       self->readReply();
                                   else if (error == asio::error::eof)
                                       self->fail("Relay closed connection before PONG");
                                   else
                                       self->fail(ConnectionErrorMapping::describe(error));
                               }));
    }

    // Declared before the socket, connector and timer because members are initialised in
    // declaration order and those three are built from it.
    TunnelSocket::Strand strand;
    asio::ip::tcp::socket socket;
    TcpConnector connector;
    asio::steady_timer timer;
    TunnelFrameReader reader{false};
    OnceCompletion<void(TunnelResult<Bytes>)> completion;
};

} // namespace

void exchange(asio::io_context& context, std::string host, std::uint16_t port, Bytes payload,
              SecureBytes serverToClientKey, std::chrono::milliseconds timeout,
              std::function<void(TunnelResult<Bytes>)> completion)
{
    auto probe = std::make_shared<Probe>(context, std::move(completion));
    // The key must be in place before any reply can be decoded; no handler is running yet, so this
    // needs no strand.
    probe->reader.setKey(std::move(serverToClientKey));
    asio::dispatch(probe->strand, [probe, host = std::move(host), port, timeout,
                                   payload = std::make_shared<Bytes>(std::move(payload))] {
        std::string endpoint = host + ":" + std::to_string(port);
        // One deadline covers connecting, writing and waiting for the reply; it is not restarted
        // between the steps.
        probe->timer.expires_after(timeout);
        probe->timer.async_wait(asio::bind_executor(probe->strand, [probe, endpoint](std::error_code error) {
            // A cancelled wait arrives with an error and is ignored. If the timer had already
            // expired when finish() cancelled it, fail() finds the completion claimed and does
            // nothing.
            if (!error)
                probe->fail("Timed out connecting to " + endpoint);
        }));
        probe->connector.connect(probe->socket, host, port, [probe, payload](std::error_code error) {
            // The timer may have ended the probe while this result was on its way, and its socket
            // is then closed.
            if (probe->isFinished())
                return;
            if (error) {
                // A connection that only waits (refused, unreachable) is left to the time limit,
                // as a waiting connection would be; any other failure ends the probe now.
                if (ConnectionErrorMapping::classify(error) == ConnectionErrorMapping::ConnectionState::failed)
                    probe->fail(ConnectionErrorMapping::describe(error));
                return;
            }
            // async_write sends the whole payload or reports an error, but it does not own the
            // bytes; the handler's copy of the shared pointer keeps them valid until then.
            asio::async_write(probe->socket, asio::buffer(*payload),
                              asio::bind_executor(probe->strand, [probe, payload](std::error_code error, std::size_t) {
                                  if (probe->isFinished())
                                      return;
                                  if (error)
                                      probe->fail(ConnectionErrorMapping::describe(error));
                                  else
                                      probe->readReply();
                              }));
        });
    });
}

} // namespace sorvanite::RelayProbe
