#pragma once

#include "tunnel/TunnelRuntime.h"
#include "tunnel/TunnelSocket.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <system_error>

namespace sorvanite {

// A TCP listener on 127.0.0.1 on a port the system chooses (address reuse allowed). Binding is
// immediate, so the port is known when open() returns. The listener runs on the runtime's
// listeners' loop; each accepted connection arrives with a fresh strand of its own on the loop whose turn it
// is (TunnelRuntime::connectionContext), on which its socket already runs, and sends promptly
// (TunnelSocket::sendPromptly).
class LoopbackListener : public std::enable_shared_from_this<LoopbackListener> {
public:
    using AcceptHandler = std::function<void(TunnelSocket::Strand, asio::ip::tcp::socket)>;

    static std::expected<std::shared_ptr<LoopbackListener>, std::error_code> open(TunnelRuntime& runtime);

    std::uint16_t port() const { return m_port; }

    // Accepts until cancel(); `handler` runs on the listener's strand for every connection.
    void start(AcceptHandler handler);
    // Closes the listening socket; no connection is accepted afterwards. Any thread.
    void cancel();

private:
    LoopbackListener(TunnelRuntime& runtime, asio::ip::tcp::acceptor acceptor, TunnelSocket::Strand strand,
                     std::uint16_t port);
    void acceptNext(std::shared_ptr<AcceptHandler> handler);

    TunnelRuntime& m_runtime;
    TunnelSocket::Strand m_strand;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_retry;
    std::uint16_t m_port;
};

} // namespace sorvanite
