#include "tunnel/LoopbackListener.h"

namespace sorvanite {

std::expected<std::shared_ptr<LoopbackListener>, std::error_code> LoopbackListener::open(TunnelRuntime& runtime)
{
    auto strand = asio::make_strand(runtime.context());
    asio::ip::tcp::acceptor acceptor(strand);
    std::error_code error;
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return std::unexpected(error);
    auto port = acceptor.local_endpoint(error).port();
    if (error)
        return std::unexpected(error);
    return std::shared_ptr<LoopbackListener>(new LoopbackListener(runtime, std::move(acceptor), strand, port));
}

LoopbackListener::LoopbackListener(TunnelRuntime& runtime, asio::ip::tcp::acceptor acceptor,
                                   TunnelSocket::Strand strand, std::uint16_t port)
    : m_runtime(runtime)
    , m_strand(std::move(strand))
    , m_acceptor(std::move(acceptor))
    , m_retry(m_strand)
    , m_port(port)
{
}

void LoopbackListener::start(AcceptHandler handler)
{
    asio::dispatch(m_strand, [self = shared_from_this(), handler = std::make_shared<AcceptHandler>(std::move(handler))] {
        self->acceptNext(handler);
    });
}

void LoopbackListener::acceptNext(std::shared_ptr<AcceptHandler> handler)
{
    if (!m_acceptor.is_open())
        return;
    auto strand = asio::make_strand(m_runtime.connectionContext());
    auto socket = std::make_shared<asio::ip::tcp::socket>(strand);
    m_acceptor.async_accept(*socket, asio::bind_executor(m_strand, [self = shared_from_this(), handler, strand,
                                                                    socket](std::error_code error) {
        if (error == asio::error::operation_aborted || !self->m_acceptor.is_open())
            return;
        if (error) {
            // Out of descriptors or a connection that went away before it was taken: try again
            // shortly rather than spin.
            self->m_retry.expires_after(std::chrono::milliseconds(50));
            self->m_retry.async_wait(asio::bind_executor(self->m_strand, [self, handler](std::error_code waited) {
                if (!waited)
                    self->acceptNext(handler);
            }));
            return;
        }
        TunnelSocket::sendPromptly(*socket);
        (*handler)(strand, std::move(*socket));
        self->acceptNext(handler);
    }));
}

void LoopbackListener::cancel()
{
    asio::dispatch(m_strand, [self = shared_from_this()] {
        std::error_code ignored;
        self->m_acceptor.close(ignored);
        self->m_retry.cancel();
    });
}

} // namespace sorvanite
