/*
 * Tests the HTTP CONNECT handshake with a proxy without any socket. The exchange is a state
 * machine: start() returns the first action, and the caller carries it out and reports back
 * through onSent, onReceived or a failure call, each of which returns the next action. The drive
 * helper plays that caller until the tunnel opens or the exchange fails. Most tests feed it fixed
 * replies, and the last one feeds it random ones.
 */
#include "base/Base64.h"
#include "tls/HttpConnectExchange.h"

#include <gtest/gtest.h>

#include <random>

namespace sorvanite {
namespace {

using Kind = HttpConnectExchange::Action::Kind;

SecureBytes secret(std::string_view text)
{
    return SecureBytes(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Built from pointer and size, so a zero byte inside the data doesn't cut the text short.
std::string text(const SecureBytes& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Drives the exchange: each chunk answers one receive action (never more bytes than it asked
// for); after the chunks the stream ends. Returns the final action and what was sent.
struct Run {
    // Starts out as a failure, so a run that never ends can't pass for an open tunnel.
    HttpConnectExchange::Action last{Kind::fail, {}, 0, {}};
    std::string sent;
    std::size_t receives = 0;
};

// Takes the chunks by value because it puts back what a receive action had no room for.
Run drive(std::vector<std::string> chunks, std::string_view host = "example.com", std::uint16_t port = 443)
{
    HttpConnectExchange exchange(host, port, "sorvanite", secret("p/a+ss=="));
    Run run;
    auto action = exchange.start();
    std::size_t next = 0;
    // The step limit turns an exchange that never finishes into a test failure instead of a hang.
    for (int steps = 0; steps < 100000; ++steps) {
        if (action.kind == Kind::send) {
            run.sent += text(action.bytes);
            action = exchange.onSent();
        } else if (action.kind == Kind::receive) {
            ++run.receives;
            EXPECT_GT(action.count, 0u);
            EXPECT_LE(action.count, HttpConnectExchange::maximumReplyBytes);
            // Once the chunks are used up, the empty string stands for the end of the stream.
            std::string chunk = next < chunks.size() ? chunks[next++] : std::string();
            if (chunk.size() > action.count) {
                // The surplus goes back as the next chunk, so no byte is lost: with a count of 4,
                // a chunk of 10 delivers 4 and leaves 6. It must be copied out before the resize
                // below drops it.
                chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(next), chunk.substr(action.count));
                chunk.resize(action.count);
            }
            action = exchange.onReceived(bytes(chunk));
        } else {
            // Any action other than send or receive is final, and the exchange must then agree
            // that it is finished.
            run.last = std::move(action);
            EXPECT_TRUE(exchange.isFinished());
            return run;
        }
    }
    ADD_FAILURE() << "the exchange never ended";
    return run;
}

TEST(HttpConnectExchange, RequestCarriesTheTargetAndTheBasicCredential)
{
    auto run = drive({"HTTP/1.1 200 Connection Established\r\nProxy-Agent: x\r\n\r\n"});
    EXPECT_EQ(run.last.kind, Kind::tunnelOpen);
    // The Basic credential is the Base64 form of user, colon and password encoded together, so the
    // slash, plus and equals signs of the password pass through unchanged.
    EXPECT_EQ(run.sent, "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\nProxy-Authorization: Basic "
                            + Base64::encode(bytes("sorvanite:p/a+ss=="))
                            + "\r\n\r\n");
}

TEST(HttpConnectExchange, AuthorityOfEachKindOfHost)
{
    EXPECT_EQ(HttpConnectExchange::authority("example.com", 8443), "example.com:8443");
    EXPECT_EQ(HttpConnectExchange::authority("127.0.0.1", 443), "127.0.0.1:443");
    // An IPv6 literal needs brackets, otherwise its own colons would run into the port. One that
    // already has them is not wrapped again.
    EXPECT_EQ(HttpConnectExchange::authority("::1", 443), "[::1]:443");
    EXPECT_EQ(HttpConnectExchange::authority("[::1]", 443), "[::1]:443");
    // Each of these would break the request line or change its meaning, and the empty result marks
    // the host as invalid. The explicit length 3 matters: without it the view would end at the
    // zero byte and become the valid host "a".
    for (std::string_view bad : {std::string_view(""), std::string_view("a b"), std::string_view("a\r\nX: y"),
                                 std::string_view("a/b"), std::string_view("user@host"), std::string_view("a\0b", 3),
                                 std::string_view("a\x7F")})
        EXPECT_EQ(HttpConnectExchange::authority(bad, 443), "") << bad;
    // A host may have up to 255 characters. The result is 257 long, as the colon and the one-digit
    // port add 2; one character more is refused.
    EXPECT_EQ(HttpConnectExchange::authority(std::string(255, 'a'), 1).size(), 257u);
    EXPECT_EQ(HttpConnectExchange::authority(std::string(256, 'a'), 1), "");
}

TEST(HttpConnectExchange, AnInvalidTargetSendsNothing)
{
    // Written out unchecked, this host would add a header line of its own to the request. The
    // check comes before the first send, so nothing reaches the proxy.
    auto run = drive({}, "evil\r\nHost: other");
    EXPECT_EQ(run.last.kind, Kind::fail);
    EXPECT_EQ(run.last.message, "Invalid host for HTTP proxy CONNECT");
    EXPECT_EQ(run.sent, "");

    // In Basic credentials the first colon ends the user name, so "a:b" would be read as user "a"
    // with a password starting with "b".
    HttpConnectExchange badUser("example.com", 443, "a:b", secret("x"));
    auto action = badUser.start();
    EXPECT_EQ(action.kind, Kind::fail);
    EXPECT_EQ(action.message, "Invalid HTTP proxy user name");
}

TEST(HttpConnectExchange, RepliesAndTheirOutcomes)
{
    struct Case {
        std::vector<std::string> chunks;
        std::string error; // empty: the tunnel opens
    };
    // As long as the limit and without a blank line, so the reply fills the allowance before its
    // head has ended.
    const std::string big(HttpConnectExchange::maximumReplyBytes, 'x');
    // The accepted range is 200 to 299, with 199 and 300 as its neighbours. The status needs
    // exactly three digits after a single space, while the reason text may be absent. Only CRLF
    // CRLF ends the head, even when split over several reads; bare line feeds leave it open until
    // the stream ends. Bytes after the head are an error, since nothing may arrive before the
    // tunnel is open.
    std::vector<Case> cases{
        {{"HTTP/1.1 200 OK\r\n\r\n"}, ""},
        {{"HTTP/1.0 204\r\n\r\n"}, ""},
        {{"HTTP/1.1 299 Fine\r\n\r\n"}, ""},
        {{"H", "TTP/1.1 2", "00 OK\r", "\n", "\r", "\n"}, ""},
        {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"},
         "HTTP proxy CONNECT refused (HTTP 407)"},
        {{"HTTP/1.1 502 Bad Gateway\r\n\r\n"}, "HTTP proxy CONNECT refused (HTTP 502)"},
        {{"HTTP/1.1 199 Early\r\n\r\n"}, "HTTP proxy CONNECT refused (HTTP 199)"},
        {{"HTTP/1.1 300 Moved\r\n\r\n"}, "HTTP proxy CONNECT refused (HTTP 300)"},
        {{"HTTP/2 200 OK\r\n\r\n"}, "HTTP proxy sent a malformed CONNECT reply"},
        {{"HTTP/1.1 20 OK\r\n\r\n"}, "HTTP proxy sent a malformed CONNECT reply"},
        {{"HTTP/1.1 2000 OK\r\n\r\n"}, "HTTP proxy sent a malformed CONNECT reply"},
        {{"HTTP/1.1  200 OK\r\n\r\n"}, "HTTP proxy sent a malformed CONNECT reply"},
        {{"SSH-2.0-OpenSSH\r\n\r\n"}, "HTTP proxy sent a malformed CONNECT reply"},
        {{"\r\n\r\n"}, "HTTP proxy sent a malformed CONNECT reply"},
        {{"HTTP/1.1 200 OK\n\n"}, "HTTP proxy closed the connection during CONNECT"},
        {{"HTTP/1.1 200 OK\r\n\r\n\x16\x03\x03"}, "HTTP proxy sent data before the tunnel opened"},
        {{}, "HTTP proxy closed the connection during CONNECT"},
        {{"HTTP/1.1 200 OK\r\n"}, "HTTP proxy closed the connection during CONNECT"},
        {{big}, "HTTP proxy CONNECT reply exceeds 8192 bytes"},
        {{"HTTP/1.1 200 OK\r\nX: " + big}, "HTTP proxy CONNECT reply exceeds 8192 bytes"},
    };
    for (const auto& c : cases) {
        auto run = drive(c.chunks);
        if (c.error.empty()) {
            // front() is fine here because the case without chunks expects an error and takes the
            // other branch, which prints only the count.
            EXPECT_EQ(run.last.kind, Kind::tunnelOpen) << c.chunks.front() << " -> " << run.last.message;
        } else {
            EXPECT_EQ(run.last.kind, Kind::fail) << c.chunks.size();
            EXPECT_EQ(run.last.message, c.error);
        }
    }
}

TEST(HttpConnectExchange, TransportFailuresNameTheirStep)
{
    HttpConnectExchange sendFails("example.com", 443, "u", secret("p"));
    sendFails.start();
    auto action = sendFails.onSendFailed("Broken pipe");
    EXPECT_EQ(action.kind, Kind::fail);
    EXPECT_EQ(action.message, "HTTP proxy CONNECT send failed: Broken pipe");

    HttpConnectExchange readFails("example.com", 443, "u", secret("p"));
    readFails.start();
    readFails.onSent();
    action = readFails.onReceiveFailed("Connection reset by peer");
    EXPECT_EQ(action.message, "HTTP proxy CONNECT reply failed: Connection reset by peer");

    // A reply before onSent is out of order and fails even though it is a good 200. The failure
    // sticks: the onSent that would have been right before now gets the same message.
    HttpConnectExchange outOfOrder("example.com", 443, "u", secret("p"));
    outOfOrder.start();
    action = outOfOrder.onReceived(bytes("HTTP/1.1 200 OK\r\n\r\n"));
    EXPECT_EQ(action.kind, Kind::fail);
    EXPECT_EQ(action.message, "HTTP CONNECT exchange out of order");
    action = outOfOrder.onSent();
    EXPECT_EQ(action.message, "HTTP CONNECT exchange out of order");
}

// Hostile replies: random bytes, random heads with and without a good status line, in random
// chunkings. Whatever arrives, the exchange ends, never asks for more than the bound in all, and
// opens the tunnel only for a well-formed 2xx head that ends exactly where the reply does.
TEST(HttpConnectExchange, HostileRepliesTable)
{
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(20261215);
    // The bound is included, so indexing a container needs size() - 1.
    auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(random); };
    const std::vector<std::string> starts{"HTTP/1.1 200 OK", "HTTP/1.1 407 No", "HTTP/1.0 2xx", "", "HTTP/1.",
                                          "HTTP/1.1 200", "http/1.1 200 OK"};
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero byte; a plain literal would end there and lose 0xFF as
    // well.
    const std::string alphabet = "\r\n :HTTP/1.2000\x16\x03\0\xFF"s;
    for (int round = 0; round < 400; ++round) {
        std::string reply = starts[pick(starts.size() - 1)];
        // Every fiftieth round, starting with round 0, adds 9000 characters and so exceeds the
        // limit of 8192 bytes.
        std::size_t noise = round % 50 == 0 ? 9000 : pick(60);
        for (std::size_t i = 0; i < noise; ++i)
            reply += alphabet[pick(alphabet.size() - 1)];
        if (pick(1) == 1)
            reply += "\r\n\r\n";
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < reply.size();) {
            // Gives 1 to 41 bytes but never more than are left: with 1 left, pick(0) yields 0 and
            // the length is 1. The loop condition keeps the subtraction from wrapping below zero.
            std::size_t length = 1 + pick(std::min<std::size_t>(reply.size() - at - 1, 40));
            chunks.push_back(reply.substr(at, length));
            at += length;
        }
        auto run = drive(chunks);
        auto headEnd = reply.find("\r\n\r\n");
        std::string statusLine = reply.substr(0, reply.find("\r\n"));
        // Enough for the tunnel to open, but not required: an HTTP/1.0 reply with a 2xx status may
        // open it too. That is why an open tunnel is held only to the looser checks below. Noise
        // right after the code can spoil it, as in "HTTP/1.1 2000".
        bool wellFormed = headEnd != std::string::npos && headEnd + 4 == reply.size()
            && reply.size() <= HttpConnectExchange::maximumReplyBytes
            && (statusLine == "HTTP/1.1 200" || statusLine.starts_with("HTTP/1.1 200 "));
        if (run.last.kind == Kind::tunnelOpen) {
            EXPECT_TRUE(headEnd != std::string::npos && headEnd + 4 == reply.size()) << round;
            EXPECT_TRUE(reply.starts_with("HTTP/1.")) << round;
        } else {
            EXPECT_EQ(run.last.kind, Kind::fail) << round;
            EXPECT_FALSE(run.last.message.empty()) << round;
        }
        if (wellFormed) {
            EXPECT_EQ(run.last.kind, Kind::tunnelOpen) << round << " " << reply;
        }
    }
}

} // namespace
} // namespace sorvanite
