/*
 * Walks the client through a SOCKS5 handshake, turning each report of a finished send or read into
 * the next action. m_state records which step is outstanding, so start() must come first and each
 * returned action must be carried out and reported before the next report. Greeting, CONNECT
 * request and reply header follow in turn, and the address type in that header selects the last
 * reads. The exchange ends in tunnelOpen or fail, both of which leave the state at finished.
 */
#include "tls/Socks5ClientExchange.h"

#include "tls/TLSNames.h"

namespace sorvanite {

Socks5ClientExchange::Socks5ClientExchange(std::string_view targetHost, std::uint16_t targetPort)
    : m_targetHost(targetHost)
    , m_targetPort(targetPort)
{
}

// The length goes out as one byte, so a host of 256 bytes would announce 0 while all its bytes
// still followed. onReceived() checks the limit before calling this.
Bytes Socks5ClientExchange::connectRequest(std::string_view host, std::uint16_t port)
{
    Bytes request;
    // Seven bytes surround the name: four fixed ones, the length and two for the port.
    request.reserve(7 + host.size());
    for (std::uint8_t byte : {0x05, 0x01, 0x00, 0x03})
        request.push_back(byte);
    request.push_back(static_cast<std::uint8_t>(host.size()));
    for (char c : host)
        request.push_back(static_cast<std::uint8_t>(c));
    // The port goes out high byte first: 443 is 0x01BB and becomes 01 BB.
    request.push_back(static_cast<std::uint8_t>(port >> 8));
    request.push_back(static_cast<std::uint8_t>(port & 0xFF));
    return request;
}

// Finishing here means that a report arriving after a failure matches no step and fails again
// instead of resuming the exchange.
Socks5ClientExchange::Action Socks5ClientExchange::fail(std::string message)
{
    m_state = State::finished;
    return {Action::Kind::fail, {}, 0, std::move(message)};
}

// The state names the read being requested, so that the following report, success or failure, is
// matched to it.
Socks5ClientExchange::Action Socks5ClientExchange::receive(State state, std::size_t count)
{
    m_state = state;
    return {Action::Kind::receive, {}, count, {}};
}

Socks5ClientExchange::Action Socks5ClientExchange::start()
{
    m_state = State::sendingGreeting;
    return {Action::Kind::send, Bytes{0x05, 0x01, 0x00}, 0, {}};
}

Socks5ClientExchange::Action Socks5ClientExchange::onSent()
{
    switch (m_state) {
    case State::sendingGreeting:
        return receive(State::readingGreetingReply, 2);
    case State::sendingConnectRequest:
        // Only the four bytes up to the address type have a fixed layout; how much follows depends
        // on that type.
        return receive(State::readingReplyHeader, 4);
    default:
        return fail("SOCKS5 exchange out of order");
    }
}

Socks5ClientExchange::Action Socks5ClientExchange::onSendFailed(std::string_view description)
{
    switch (m_state) {
    case State::sendingGreeting:
        return fail("Tor SOCKS5 greeting failed: " + std::string(description));
    case State::sendingConnectRequest:
        return fail("Tor SOCKS5 CONNECT send failed: " + std::string(description));
    default:
        return fail("SOCKS5 exchange out of order");
    }
}

Socks5ClientExchange::Action Socks5ClientExchange::onReceiveFailed(std::string_view description)
{
    switch (m_state) {
    case State::readingGreetingReply:
        return fail("Tor SOCKS5 greeting reply failed: " + std::string(description));
    case State::readingReplyHeader:
        return fail("Tor SOCKS5 CONNECT failed: " + std::string(description));
    case State::readingBoundIPv4:
    case State::readingBoundIPv6:
        return fail("Tor SOCKS5 CONNECT address read failed: " + std::string(description));
    case State::readingDomainLength:
        return fail("Tor SOCKS5 CONNECT domain length read failed: " + std::string(description));
    case State::readingDomainAddress:
        return fail("Tor SOCKS5 CONNECT domain address read failed: " + std::string(description));
    default:
        return fail("SOCKS5 exchange out of order");
    }
}

Socks5ClientExchange::Action Socks5ClientExchange::onReceived(ByteView bytes)
{
    switch (m_state) {
    case State::readingGreetingReply:
        // The size is tested first, so a short reply is rejected before either byte is indexed.
        if (bytes.size() != 2 || bytes[0] != 0x05 || bytes[1] != 0x00)
            return fail("Tor SOCKS5 auth method rejected");
        // Checked before the request is built, because its length field holds at most 255.
        if (m_targetHost.size() > 255)
            return fail("Hostname too long for SOCKS5 ATYP=0x03");
        m_state = State::sendingConnectRequest;
        return {Action::Kind::send, connectRequest(m_targetHost, m_targetPort), 0, {}};

    case State::readingReplyHeader: {
        // A reply too short to carry a code is reported as 0xFF. One of three bytes, 05 00 00, is
        // also rejected, but with its own code 0.
        std::uint8_t code = 0xFF;
        if (bytes.size() >= 2)
            code = bytes[1];
        if (bytes.size() != 4 || bytes[0] != 0x05 || bytes[1] != 0x00)
            return fail("Tor SOCKS5 CONNECT rejected (code 0x" + TLSNames::hex8(code) + ")");
        switch (bytes[3]) {
        case 0x01:
            // Four address bytes and two port bytes; the IPv6 case below needs 16 and 2.
            return receive(State::readingBoundIPv4, 6);
        case 0x04:
            return receive(State::readingBoundIPv6, 18);
        case 0x03:
            return receive(State::readingDomainLength, 1);
        default:
            return fail("Unsupported SOCKS5 ATYP (0x" + TLSNames::hex8(bytes[3]) + ")");
        }
    }

    case State::readingBoundIPv4:
        if (bytes.size() != 6)
            return fail("Tor SOCKS5 CONNECT truncated IPv4 address");
        // The bound address is not used, but it had to be read so that the next bytes in the
        // stream belong to the tunnel.
        m_state = State::finished;
        return {Action::Kind::tunnelOpen, {}, 0, {}};

    case State::readingBoundIPv6:
        if (bytes.size() != 18)
            return fail("Tor SOCKS5 CONNECT truncated IPv6 address");
        m_state = State::finished;
        return {Action::Kind::tunnelOpen, {}, 0, {}};

    case State::readingDomainLength:
        if (bytes.size() != 1)
            return fail("Tor SOCKS5 CONNECT missing domain length");
        // The length byte counts the name alone, so the port's two bytes are added: 9 gives a read
        // of 11, and 0 still gives 2.
        m_expectedDomainBytes = static_cast<std::size_t>(bytes[0]) + 2;
        return receive(State::readingDomainAddress, m_expectedDomainBytes);

    case State::readingDomainAddress:
        if (bytes.size() != m_expectedDomainBytes)
            return fail("Tor SOCKS5 CONNECT truncated domain address");
        m_state = State::finished;
        return {Action::Kind::tunnelOpen, {}, 0, {}};

    default:
        return fail("SOCKS5 exchange out of order");
    }
}

} // namespace sorvanite
