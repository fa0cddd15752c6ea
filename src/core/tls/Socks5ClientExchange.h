#pragma once

#include "base/Bytes.h"
#include "tls/ProxyExchangeAction.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvanite {

// The client side of the SOCKS5 exchange (RFC 1928, no authentication, CONNECT to a
// domain name so that the proxy resolves it), as a state machine without any input or output of
// its own: the connection driver performs each action it asks for and reports back. Every reply
// read is of an exact size; the driver reports what arrived, which may be fewer bytes when the
// proxy ended the stream.
class Socks5ClientExchange {
public:
    using Action = ProxyExchangeAction<Bytes>;
    // Every read is of an exact size.
    static std::size_t receiveMinimum(std::size_t count) { return count; }

    Socks5ClientExchange(std::string_view targetHost, std::uint16_t targetPort);

    // The first action: send the greeting 05 01 00.
    Action start();
    // The last send went out.
    Action onSent();
    // The last send failed with the given error description.
    Action onSendFailed(std::string_view description);
    // The last read delivered `bytes` (exactly the count asked for, or fewer when the stream ended).
    Action onReceived(ByteView bytes);
    // The last read failed with the given error description.
    Action onReceiveFailed(std::string_view description);

    bool isFinished() const { return m_state == State::finished; }

    // The connect request for a host of at most 255 UTF-8 bytes: 05 01 00 03, length, name, port.
    static Bytes connectRequest(std::string_view host, std::uint16_t port);

private:
    enum class State {
        sendingGreeting,
        readingGreetingReply,
        sendingConnectRequest,
        readingReplyHeader,
        readingBoundIPv4,
        readingBoundIPv6,
        readingDomainLength,
        readingDomainAddress,
        finished,
    };

    Action fail(std::string message);
    Action receive(State state, std::size_t count);

    std::string m_targetHost;
    std::uint16_t m_targetPort;
    State m_state = State::sendingGreeting;
    std::size_t m_expectedDomainBytes = 0;
};

} // namespace sorvanite
