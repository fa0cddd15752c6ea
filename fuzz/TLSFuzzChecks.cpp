/*
 * Checks one parser and two proxy handshakes against rules worked out separately from the same
 * bytes. The ServerHello parser gets the whole input at once. The SOCKS5 and HTTP CONNECT
 * exchanges do no I/O themselves: they return actions, and the loops here play the network,
 * recording sends, serving reads from the input and failing one chosen step. When an exchange
 * ends, its outcome is compared with what was sent and how many bytes were consumed.
 */
#include "TLSFuzzChecks.h"

#include "tls/HttpConnectExchange.h"
#include "tls/ServerHelloParser.h"
#include "tls/Socks5ClientExchange.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sorvanite::fuzz {
namespace {

bool startsWithAny(const std::string& text, std::initializer_list<std::string_view> prefixes)
{
    for (auto prefix : prefixes) {
        if (text.starts_with(prefix))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> serverHelloViolation(ByteView input)
{
    auto answer = ServerHelloParser::parse(input);
    // Bytes 3 and 4 of the five-byte record header are the big-endian body length, so 16 03 03 00
    // 02 is complete at 5 + 2 = 7 bytes. The first size test keeps those two reads inside the
    // input.
    bool complete = input.size() >= 5 && input.size() >= 5 + ((static_cast<std::size_t>(input[3]) << 8) | input[4]);
    if (answer.has_value() != complete)
        return std::string(complete ? "no answer for a complete record" : "an answer before the record was complete");
    if (!answer)
        return std::nullopt;

    if (answer->tlsVersion.empty() || answer->ciphersuite.empty() || answer->keyExchangeGroup.empty())
        return std::string("an empty text in the answer");
    if (answer->isPostQuantum && !answer->keyExchangeCode)
        return std::string("post-quantum without a group code");
    // Post-quantum only for TLS 1.3 settling on a hybrid group the ClientHello offered: the one it
    // sent a share for (X25519MLKEM768), or another offered hybrid that a retry request asks for.
    if (answer->isPostQuantum) {
        // The code can be read here because a post-quantum answer without one has already
        // returned.
        std::uint16_t code = *answer->keyExchangeCode;
        if (!answer->isTLS13)
            return std::string("post-quantum outside TLS 1.3");
        // These two codes count only in a retry request, while 0x11EC counts only outside one:
        // 0x11EB in a plain ServerHello is a violation, and so is 0x11EC in a retry.
        bool askedFor = answer->isHelloRetryRequest && (code == 0x11EB || code == 0x6399);
        if (code != 0x11EC && !askedFor)
            return "post-quantum for a group that was not offered or not shared: " + std::to_string(code);
        if (code == 0x11EC && answer->isHelloRetryRequest)
            return std::string("a retry request for the shared hybrid group taken as post-quantum");
    }
    // A retry request may not ask for a group that already had a share (RFC 8446, 4.1.4).
    if (answer->isHelloRetryRequest && answer->isTLS13 && answer->keyExchangeCode
        && (*answer->keyExchangeCode == 0x11EC || *answer->keyExchangeCode == 0x001D))
        return std::string("a retry request for a group that already had a share was accepted");
    if (answer->errorMessage) {
        // A failure must leave every handshake field at its unset state, so that a caller cannot
        // take half-parsed details for a result.
        if (answer->keyExchangeCode || answer->isPostQuantum || answer->isTLS13 || answer->isHelloRetryRequest ||
            answer->ciphersuite != "N/A")
            return std::string("a failure that carries handshake details");
        if (!startsWithAny(*answer->errorMessage, {"Server returned TLS Alert (level ", "Unexpected TLS record type 0x",
                                                    "Expected ServerHello (0x02), got 0x", "Malformed ServerHello: ",
                                                    "ServerHello split across TLS records ("}))
            return "an unknown failure text: " + *answer->errorMessage;
    } else if (!answer->tlsVersion.starts_with("TLS ")) {
        return "a success without a version name: " + answer->tlsVersion;
    }
    if (answer->isTLS13 && answer->tlsVersion != "TLS 1.3")
        return std::string("TLS 1.3 flag without the TLS 1.3 name");

    // Only the first record counts: bytes after it change nothing.
    Bytes longer(input.begin(), input.end());
    // Only complete records get this far. On an incomplete one the added bytes could fill up the
    // record and rightly change the answer.
    longer.insert(longer.end(), {0x16, 0x03, 0x03, 0x00, 0x01, 0x00, 0xFF});
    if (ServerHelloParser::parse(longer) != answer)
        return std::string("bytes after the first record changed the answer");
    return std::nullopt;
}

std::optional<std::string> socks5ReplyViolation(ByteView input)
{
    if (input.empty())
        return std::nullopt;
    std::uint8_t control = input[0];
    ByteView stream = input.subspan(1);
    std::string host = "example.com";
    // A SOCKS5 name has a one-byte length, so 255 is the longest that fits and 256 the first that
    // must be refused. Bit 0 wins when both bits are set.
    if (control & 0x01)
        host.assign(256, 'h');
    else if (control & 0x02)
        host.assign(255, 'h');
    // Sends and receives share one count that starts at 1, so a control byte of 0x08 gives 2 and
    // fails the second action, and 0 matches no step.
    int failingStep = (control >> 2) & 0x07;

    Socks5ClientExchange exchange(host, 443);
    auto action = exchange.start();
    std::vector<Bytes> sent;
    std::size_t consumed = 0;
    int step = 0;
    // The bound turns an exchange that never ends into a reported violation instead of a hang.
    for (int actions = 0; actions < 16; ++actions) {
        using Kind = Socks5ClientExchange::Action::Kind;
        ++step;
        if (action.kind == Kind::send) {
            // Recorded before the outcome is known, so the list holds attempted sends, including
            // one that fails.
            sent.push_back(action.bytes);
            action = step == failingStep ? exchange.onSendFailed("Broken pipe") : exchange.onSent();
            continue;
        }
        if (action.kind == Kind::receive) {
            if (action.count == 0 || action.count > 257)
                return "a read of " + std::to_string(action.count) + " bytes";
            if (step == failingStep) {
                action = exchange.onReceiveFailed("Connection reset by peer");
                continue;
            }
            // consumed never passes the stream's size, so the subtraction cannot wrap. Once the
            // stream runs out the exchange gets a short or empty view and has to end by itself.
            std::size_t take = std::min(action.count, stream.size() - consumed);
            action = exchange.onReceived(stream.subspan(consumed, take));
            consumed += take;
            continue;
        }
        if (!exchange.isFinished())
            return std::string("an end without the exchange finishing");
        // This holds for failures too: even with the 256-byte host the greeting must go out before
        // the name is refused.
        if (sent.empty() || sent[0] != Bytes{0x05, 0x01, 0x00})
            return std::string("the greeting was not sent first");
        // The length test comes first, so a second send for an overlong host is a violation in
        // itself and no expected request is built for it.
        if (sent.size() > 1 && (host.size() > 255 || sent[1] != Socks5ClientExchange::connectRequest(host, 443)))
            return std::string("a wrong connect request");
        if (action.kind == Kind::tunnelOpen) {
            // Two bytes of greeting reply, the first four of the connect reply and at least one
            // more make 7. Testing consumed first also keeps the four stream reads in range.
            if (sent.size() != 2 || consumed < 2 + 4 + 1 || stream[0] != 0x05 || stream[1] != 0x00 ||
                stream[2] != 0x05 || stream[3] != 0x00)
                return std::string("a tunnel without an accepted greeting and connect reply");
            return std::nullopt;
        }
        if (!startsWithAny(action.message, {"Tor SOCKS5 ", "Unsupported SOCKS5 ATYP (0x", "Hostname too long for SOCKS5"}))
            return "an unknown failure text: " + action.message;
        return std::nullopt;
    }
    return std::string("the exchange did not end");
}

std::optional<std::string> httpConnectReplyViolation(ByteView input)
{
    if (input.size() < 2)
        return std::nullopt;
    std::uint8_t control = input[0];
    // Adding one maps 0 to 255 onto 1 to 256, so a read is never cut to zero while bytes remain.
    std::size_t largestRead = static_cast<std::size_t>(input[1]) + 1;
    ByteView stream = input.subspan(2);
    std::string host = (control & 0x01) ? "evil.example\r\nX-Injected: 1" : "example.com";
    int failingStep = (control >> 1) & 0x07;
    const std::uint8_t passwordBytes[] = {'p', 'a', ':', 's', 's'};
    SecureBytes password(ByteView(passwordBytes, sizeof passwordBytes));

    HttpConnectExchange exchange(host, 443, "sorvanite", password);
    using Kind = HttpConnectExchange::Action::Kind;
    auto action = exchange.start();
    std::vector<SecureBytes> sent;
    std::size_t consumed = 0;
    int step = 0;
    // Reads may be cut to a single byte, so a long reply needs far more turns than the SOCKS5 loop
    // allows.
    for (int actions = 0; actions < 20000; ++actions) {
        ++step;
        if (action.kind == Kind::send) {
            // The bytes can be moved out because action is replaced on the next line before
            // anything reads them again.
            sent.push_back(std::move(action.bytes));
            action = step == failingStep ? exchange.onSendFailed("Broken pipe") : exchange.onSent();
            continue;
        }
        if (action.kind == Kind::receive) {
            // The limit covers the whole reply: what was consumed so far plus what is asked for
            // now, even if less is then delivered.
            if (action.count == 0 || consumed + action.count > HttpConnectExchange::maximumReplyBytes)
                return "a read of " + std::to_string(action.count) + " bytes after " + std::to_string(consumed);
            if (step == failingStep) {
                action = exchange.onReceiveFailed("Connection reset by peer");
                continue;
            }
            std::size_t take = std::min(std::min(action.count, largestRead), stream.size() - consumed);
            action = exchange.onReceived(stream.subspan(consumed, take));
            consumed += take;
            continue;
        }
        if (!exchange.isFinished())
            return std::string("an end without the exchange finishing");
        // The host with CR LF must be refused before any send, as its second line would otherwise
        // become a header of the request. Past this test a recorded request can only be for
        // example.com, which is why the expected one below names that host.
        if ((control & 0x01) && !sent.empty())
            return std::string("a request for a target with a line break in it");
        auto expected = HttpConnectExchange::connectRequest("example.com:443", "sorvanite", password.view());
        if (!sent.empty() && (sent.size() != 1 || !(sent[0] == expected)))
            return std::string("a wrong CONNECT request");
        // Covers only the bytes the exchange took, not the whole stream, so the checks below see
        // what it had to decide on.
        std::string_view reply(reinterpret_cast<const char*>(stream.data()), consumed);
        if (action.kind == Kind::tunnelOpen) {
            auto headEnd = reply.find("\r\n\r\n");
            // The blank line must end exactly where reading stopped, since later bytes belong to
            // the tunnel and would be lost to it. For "HTTP/1.1 200" and the blank line, headEnd
            // is 12 and 12 + 4 equals the 16 bytes read.
            if (sent.size() != 1 || headEnd == std::string_view::npos || headEnd + 4 != reply.size())
                return std::string("a tunnel before the whole reply head, or past it");
            auto line = reply.substr(0, reply.find("\r\n"));
            // In "HTTP/1.1 200" index 9 is the first status digit and 12 the shortest length with
            // all three, so only a 2xx status may open a tunnel.
            if (!line.starts_with("HTTP/1.") || line.size() < 12 || line[9] != '2')
                return "a tunnel for the status line " + std::string(line);
            return std::nullopt;
        }
        if (!startsWithAny(action.message, {"HTTP proxy ", "Invalid host for HTTP proxy CONNECT"}))
            return "an unknown failure text: " + action.message;
        return std::nullopt;
    }
    return std::string("the exchange did not end");
}

} // namespace sorvanite::fuzz
