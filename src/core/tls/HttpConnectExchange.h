#pragma once

#include "base/Bytes.h"
#include "crypto/SecureBytes.h"
#include "tls/ProxyExchangeAction.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvanite {

// The client side of an HTTP CONNECT exchange with a proxy that wants a Basic credential (the
// tunnel's loopback proxy), as a state machine without any input or output of its own: the
// connection driver performs each action it asks for and reports back. The request carries the
// credential, so it is handed out as SecureBytes. The reply is read in chunks up to the blank
// line that ends its head, never more than maximumReplyBytes in all; the origin server speaks
// only after the ClientHello, so a byte after the head is a protocol error.
class HttpConnectExchange {
public:
    static constexpr std::size_t maximumReplyBytes = 8192;

    using Action = ProxyExchangeAction<SecureBytes>;
    // A read completes with whatever arrived, one byte at least.
    static std::size_t receiveMinimum(std::size_t) { return 1; }

    // The credential is copied; the copy is cleansed with the exchange.
    HttpConnectExchange(std::string_view targetHost, std::uint16_t targetPort, std::string_view userName,
                        const SecureBytes& password);

    // The CONNECT request, or a failure at once for a target or user name that cannot be sent.
    Action start();
    // The request went out: the first read of the reply follows.
    Action onSent();
    // A chunk of the reply (none: the proxy closed): the next read, the tunnel for a 2xx status
    // line, or a failure naming the status or the fault.
    Action onReceived(ByteView bytes);
    // Transport failures, each named after its step.
    Action onSendFailed(std::string_view description);
    Action onReceiveFailed(std::string_view description);
    bool isFinished() const { return m_state == State::finished; }

    // "host:port", an IPv6 literal between brackets; none (empty) for a host that is empty,
    // longer than 255 bytes, or holds a control character, a space or a character that would end
    // the request target.
    static std::string authority(std::string_view host, std::uint16_t port);
    // "CONNECT <authority> HTTP/1.1", Host, "Proxy-Authorization: Basic <user:password in
    // Base64>" and the blank line.
    static SecureBytes connectRequest(std::string_view authority, std::string_view userName, ByteView password);

private:
    enum class State { sendingRequest, readingReply, finished };

    Action fail(std::string message);
    Action verdict();

    std::string m_authority;
    std::string m_userName;
    SecureBytes m_password;
    State m_state = State::sendingRequest;
    std::string m_reply;
};

} // namespace sorvanite
