/*
 * Builds one CONNECT request from the target and the credential and judges the proxy's reply,
 * asking its caller for each transfer. The order is start(), onSent(), then onReceived() until it
 * returns a failure or an open tunnel; `m_state` turns a report that does not fit the current step
 * into a failure. Failures pass through fail(), which ends the exchange and clears the password.
 */
#include "tls/HttpConnectExchange.h"

#include "base/Base64.h"

#include <openssl/crypto.h>

namespace sorvanite {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

void append(SecureBytes& to, std::string_view text)
{
    to.append(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The status code of "HTTP/1.x NNN[ reason]", or -1 when the line is not of that form.
int statusCode(std::string_view line)
{
    // Twelve is the length of "HTTP/1.1 200", the shortest accepted line; testing it first keeps
    // the indexes up to 11 in range.
    if (line.size() < 12 || !line.starts_with("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ')
        return -1;
    // The code must end after three digits: "HTTP/1.1 200" passes, "HTTP/1.1 2000" does not.
    if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]) || (line.size() > 12 && line[12] != ' '))
        return -1;
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

} // namespace

// A constructor has no action to return, so an unusable host is kept as an empty authority, which
// start() reports.
HttpConnectExchange::HttpConnectExchange(std::string_view targetHost, std::uint16_t targetPort,
                                         std::string_view userName, const SecureBytes& password)
    : m_authority(authority(targetHost, targetPort))
    , m_userName(userName)
    , m_password(password.copy())
{
}

std::string HttpConnectExchange::authority(std::string_view host, std::uint16_t port)
{
    if (host.empty() || host.size() > 255)
        return {};
    for (char c : host) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; as unsigned they are let through.
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '/' || c == '?' || c == '#' || c == '@')
            return {};
    }
    std::string text(host);
    // "::1" with port 443 becomes "[::1]:443"; a host already in brackets keeps them as they are.
    if (text.find(':') != std::string::npos && !(text.starts_with('[') && text.ends_with(']')))
        text = "[" + text + "]";
    return text + ":" + std::to_string(port);
}

SecureBytes HttpConnectExchange::connectRequest(std::string_view authority, std::string_view userName,
                                                ByteView password)
{
    SecureBytes credential;
    append(credential, userName);
    append(credential, ":");
    credential.append(password);
    std::string encoded = Base64::encode(credential.view());

    SecureBytes request;
    append(request, "CONNECT ");
    append(request, authority);
    append(request, " HTTP/1.1\r\nHost: ");
    append(request, authority);
    append(request, "\r\nProxy-Authorization: Basic ");
    append(request, encoded);
    append(request, "\r\n\r\n");
    // Base64 is readily reversed, and a std::string does not wipe its memory when freed.
    OPENSSL_cleanse(encoded.data(), encoded.size());
    return request;
}

HttpConnectExchange::Action HttpConnectExchange::fail(std::string message)
{
    m_state = State::finished;
    m_password.clear();
    return {Action::Kind::fail, {}, 0, std::move(message)};
}

HttpConnectExchange::Action HttpConnectExchange::start()
{
    if (m_authority.empty())
        return fail("Invalid host for HTTP proxy CONNECT");
    // Basic credentials are split at the first colon, so a colon in the user name would move part
    // of it into the password.
    if (m_userName.find_first_of("\r\n:") != std::string::npos)
        return fail("Invalid HTTP proxy user name");
    m_state = State::sendingRequest;
    auto request = connectRequest(m_authority, m_userName, m_password.view());
    // The request now carries the credential, so the exchange needs no copy of its own; start()
    // can therefore be used only once.
    m_password.clear();
    return {Action::Kind::send, std::move(request), 0, {}};
}

HttpConnectExchange::Action HttpConnectExchange::onSent()
{
    if (m_state != State::sendingRequest)
        return fail("HTTP CONNECT exchange out of order");
    m_state = State::readingReply;
    return {Action::Kind::receive, {}, maximumReplyBytes, {}};
}

HttpConnectExchange::Action HttpConnectExchange::onSendFailed(std::string_view description)
{
    if (m_state != State::sendingRequest)
        return fail("HTTP CONNECT exchange out of order");
    return fail("HTTP proxy CONNECT send failed: " + std::string(description));
}

HttpConnectExchange::Action HttpConnectExchange::onReceiveFailed(std::string_view description)
{
    if (m_state != State::readingReply)
        return fail("HTTP CONNECT exchange out of order");
    return fail("HTTP proxy CONNECT reply failed: " + std::string(description));
}

HttpConnectExchange::Action HttpConnectExchange::onReceived(ByteView bytes)
{
    if (m_state != State::readingReply)
        return fail("HTTP CONNECT exchange out of order");
    // An empty chunk is how the driver reports that the stream ended.
    if (bytes.empty())
        return fail("HTTP proxy closed the connection during CONNECT");
    // The subtraction cannot wrap, because this check keeps `m_reply` within the maximum.
    if (bytes.size() > maximumReplyBytes - m_reply.size())
        return fail("HTTP proxy CONNECT reply exceeds " + std::to_string(maximumReplyBytes) + " bytes");
    // Only the last few bytes already held can start the blank line that the new ones complete.
    std::size_t searchFrom = m_reply.size() < kHeadEnd.size() ? 0 : m_reply.size() - (kHeadEnd.size() - 1);
    m_reply.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // With 100 bytes held before, the search starts at 97: if those ended in "\r\n\r", a new "\n"
    // completes the blank line there.
    auto headEnd = m_reply.find(kHeadEnd, searchFrom);
    if (headEnd == std::string::npos) {
        // A full buffer must stop here, since the next read would ask for 0 bytes.
        if (m_reply.size() == maximumReplyBytes)
            return fail("HTTP proxy CONNECT reply exceeds " + std::to_string(maximumReplyBytes) + " bytes");
        return {Action::Kind::receive, {}, maximumReplyBytes - m_reply.size(), {}};
    }
    // The blank line has to be the very end: found at 40, the reply must be 44 bytes long.
    if (headEnd + kHeadEnd.size() != m_reply.size())
        return fail("HTTP proxy sent data before the tunnel opened");
    return verdict();
}

HttpConnectExchange::Action HttpConnectExchange::verdict()
{
    std::string_view statusLine = std::string_view(m_reply).substr(0, m_reply.find("\r\n"));
    int code = statusCode(statusLine);
    if (code < 0)
        return fail("HTTP proxy sent a malformed CONNECT reply");
    // Any 2xx opens the tunnel; a 407 ends as "refused (HTTP 407)".
    if (code < 200 || code > 299)
        return fail("HTTP proxy CONNECT refused (HTTP " + std::to_string(code) + ")");
    m_state = State::finished;
    return {Action::Kind::tunnelOpen, {}, 0, {}};
}

} // namespace sorvanite
