#pragma once

#include "base/Bytes.h"
#include "crypto/SecureBytes.h"
#include "tls/AsioConfig.h"
#include "tls/TcpConnector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace sorvanite {

// One plain TCP connection of a TLS check: it resolves and connects, reports one terminal state, and delivers one completion
// per send and per receive. Everything it does runs on its own strand (the check's private serial
// context); start() may be called from anywhere, the other operations only on the strand.
// Handlers are never stored in the object, only carried by the pending operations, so that a
// handler that holds the check alive cannot form a cycle with the connection.
class ProbeConnection : public std::enable_shared_from_this<ProbeConnection> {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    enum class State { ready, waiting, failed };
    // Called once, on the strand, unless the connection is cancelled first.
    using StateHandler = std::function<void(State, std::error_code)>;
    using SendHandler = std::function<void(std::error_code)>;

    // One receive completion: the bytes that arrived (possibly fewer than asked for when the
    // stream ended), whether the peer ended the stream, and an error other than the stream end.
    struct Received {
        Bytes data;
        bool isComplete = false;
        std::error_code error;
    };
    using ReceiveHandler = std::function<void(Received)>;

    // `label` names the private context ("com.sorvanite.hxprobe." and a UUID) for diagnostics.
    static std::shared_ptr<ProbeConnection> create(asio::io_context& context, std::string label);

    const Strand& strand() const { return m_strand; }
    const std::string& label() const { return m_label; }

    // Connects to `host` (an address literal, used as it stands, or a name) as TcpConnector does;
    // the error of the last attempt decides between waiting and failed.
    void start(std::string host, std::uint16_t port, StateHandler handler);

    // Sends all of `bytes`.
    void send(Bytes bytes, SendHandler handler);
    // The same for bytes that hold a secret: the buffer is cleansed once the send is over.
    void send(SecureBytes bytes, SendHandler handler);
    // Completes when at least `minimum` bytes arrived (at most `maximum`), or the stream ended,
    // or an error occurred.
    void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler);
    // Stops every pending operation and closes the socket; no state is reported afterwards.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // The socket, for tests of the underlying stream.
    asio::ip::tcp::socket& socket() { return m_socket; }

private:
    ProbeConnection(asio::io_context& context, std::string label);

    Strand m_strand;
    TcpConnector m_connector;
    asio::ip::tcp::socket m_socket;
    std::string m_label;
    bool m_cancelled = false;
};

} // namespace sorvanite
