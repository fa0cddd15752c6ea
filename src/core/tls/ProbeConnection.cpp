/*
 * Wraps one TCP socket so that connecting, sending and receiving each complete through a callback
 * on the same strand. Each pending operation holds a shared pointer to the connection, and
 * transfers also hold their buffer, so both last until Asio is done with them. The cancel flag has
 * no lock and relies on being used on the strand.
 */
#include "tls/ProbeConnection.h"

#include "tls/ConnectionErrorMapping.h"

namespace sorvanite {

std::shared_ptr<ProbeConnection> ProbeConnection::create(asio::io_context& context, std::string label)
{
    // The constructor is private, which rules out make_shared; shared ownership is needed because
    // the operations call shared_from_this().
    return std::shared_ptr<ProbeConnection>(new ProbeConnection(context, std::move(label)));
}

ProbeConnection::ProbeConnection(asio::io_context& context, std::string label)
    : m_strand(asio::make_strand(context))
    , m_connector(m_strand)
    , m_socket(m_strand)
    , m_label(std::move(label))
{
}

void ProbeConnection::start(std::string host, std::uint16_t port, StateHandler handler)
{
    // Runs at once when the caller is already on the strand, and is queued there otherwise.
    asio::dispatch(m_strand, [self = shared_from_this(), host = std::move(host), port,
                              handler = std::move(handler)]() mutable {
        if (self->m_cancelled)
            return;
        self->m_connector.connect(self->m_socket, host, port, [self, handler = std::move(handler)](std::error_code error) {
                              // Tested again because cancel() may have come while the connect was
                              // under way; the handler is then dropped.
                              if (self->m_cancelled)
                                  return;
                              if (!error) {
                                  handler(State::ready, {});
                                  return;
                              }
                              auto state = ConnectionErrorMapping::classify(error);
                              handler(state == ConnectionErrorMapping::ConnectionState::waiting ? State::waiting
                                                                                                : State::failed,
                                      error);
                          });
    });
}

void ProbeConnection::send(Bytes bytes, SendHandler handler)
{
    // Asio keeps only a pointer to the data, so the bytes live in a shared buffer that the
    // completion holds.
    auto buffer = std::make_shared<Bytes>(std::move(bytes));
    asio::async_write(m_socket, asio::buffer(*buffer),
                      asio::bind_executor(m_strand, [self = shared_from_this(), buffer, handler = std::move(handler)](
                                                        std::error_code error, std::size_t) { handler(error); }));
}

void ProbeConnection::send(SecureBytes bytes, SendHandler handler)
{
    auto buffer = std::make_shared<SecureBytes>(std::move(bytes));
    asio::async_write(m_socket, asio::buffer(buffer->data(), buffer->size()),
                      asio::bind_executor(m_strand, [self = shared_from_this(), buffer, handler = std::move(handler)](
                                                        std::error_code error, std::size_t) { handler(error); }));
}

void ProbeConnection::receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler)
{
    auto buffer = std::make_shared<Bytes>(maximum);
    asio::async_read(m_socket, asio::buffer(*buffer), asio::transfer_at_least(minimum),
                     asio::bind_executor(m_strand, [self = shared_from_this(), buffer, handler = std::move(handler)](
                                                       std::error_code error, std::size_t count) {
                         // The buffer was allocated at full size; without the cut its unused zero
                         // bytes would pass as received data.
                         buffer->resize(count);
                         Received received{std::move(*buffer), false, {}};
                         // The end of the stream is no error: if 3 bytes arrive before the close
                         // and 5 were wanted, the handler gets those 3 with `isComplete` set.
                         if (error == asio::error::eof)
                             received.isComplete = true;
                         else
                             received.error = error;
                         handler(std::move(received));
                     }));
}

void ProbeConnection::cancel()
{
    // This flag silences only the result of start(); pending sends and receives still call their
    // handlers, normally with an abort error.
    m_cancelled = true;
    m_connector.cancel();
    std::error_code ignored;
    // Shutting down a socket that never connected fails, which does not matter here, as it is
    // closed next.
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

} // namespace sorvanite
