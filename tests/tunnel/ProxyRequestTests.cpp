/*
 * Checks how the proxy reads a request head, and how body framing finds where a request ends. A
 * head must first carry the expected credential; then it becomes either a CONNECT target or a
 * plain HTTP request rewritten for its server. A parsed request also holds the body framing, which
 * take() advances piece by piece. The heads given to the parser here end without the closing blank
 * line.
 */
#include "base/Base64.h"
#include "tunnel/HttpRequestBody.h"
#include "tunnel/ProxyRequest.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using Refusal = ProxyRequest::Refusal;

const std::string kToken = "ab/+cdEFghIJklMNopQRstUVwxYZ0123";
// Basic authentication joins name and token with a colon before encoding, and the parser receives
// this encoded form to compare with.
const std::string kCredential = Base64::encode(asBytes("sorvanite:" + kToken));
const std::string kAuthorization = "Proxy-Authorization: Basic " + kCredential;

std::expected<ProxyRequest, Refusal> parse(const std::string& head)
{
    return ProxyRequest::parse(asBytes(head), kCredential);
}

// When the head is wrongly accepted there is no error to return, so badRequest stands in; the
// expectation above has already failed the test by then.
Refusal refusal(const std::string& head)
{
    auto parsed = parse(head);
    EXPECT_FALSE(parsed.has_value()) << head;
    return parsed ? Refusal::badRequest : parsed.error();
}

TEST(ProxyRequest, CredentialChecks)
{
    EXPECT_EQ(refusal("CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443"), Refusal::proxyAuthenticationRequired);
    // Letter case in the header name and in the word Basic does not matter, nor do spaces around
    // the name or the value.
    for (std::string line : {kAuthorization, "PROXY-AUTHORIZATION: Basic " + kCredential,
                             "   proxy-authorization:basic   " + kCredential + "  ", "Proxy-Authorization: BASIC " + kCredential}) {
        EXPECT_TRUE(parse("CONNECT example.com:443 HTTP/1.1\r\n" + line).has_value()) << line;
    }
    // Base64 is case-sensitive, so a lowered credential is a different one and must be refused.
    std::string lowered = kCredential;
    for (auto& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string line : {"Proxy-Authorization: Basic " + lowered, "Proxy-Authorization: Bearer " + kCredential,
                             "Proxy-Authorization: Basic " + kCredential + "x", "Proxy-Authorization: " + kCredential,
                             std::string("Proxy-Authorization: Basic"),
                             "Proxy-Authorization: Basic " + Base64::encode(asBytes("sorvanite:" + kToken + "x"))}) {
        EXPECT_EQ(refusal("CONNECT example.com:443 HTTP/1.1\r\n" + line), Refusal::proxyAuthenticationRequired) << line;
    }
    // Only the first Proxy-Authorization line counts.
    EXPECT_EQ(refusal("CONNECT a:1 HTTP/1.1\r\nProxy-Authorization: Basic x\r\n" + kAuthorization),
              Refusal::proxyAuthenticationRequired);
}

TEST(ProxyRequest, ConnectTargets)
{
    auto request = parse("CONNECT example.com:443 HTTP/1.1\r\n" + kAuthorization);
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->isConnect);
    EXPECT_EQ(request->target, (TunnelTarget{"example.com", 443}));
    // The method is matched in any letter case, and the brackets of an IPv6 address are not part
    // of the target's host.
    EXPECT_EQ(parse("connect [::1]:8443 HTTP/1.1\r\n" + kAuthorization)->target, (TunnelTarget{"::1", 8443}));
    // These lack a port, have port 0, exceed 65535, lack a host or have a port that is no number.
    for (std::string_view target : {"example.com", "example.com:0", "example.com:70000", ":443", "example.com:x"}) {
        EXPECT_EQ(refusal("CONNECT " + std::string(target) + " HTTP/1.1\r\n" + kAuthorization), Refusal::badRequest) << target;
    }
}

TEST(ProxyRequest, MalformedHeads)
{
    EXPECT_EQ(refusal("CONNECT\r\n" + kAuthorization), Refusal::badRequest);
    EXPECT_EQ(refusal("\xff\xfe / HTTP/1.1\r\n" + kAuthorization), Refusal::badRequest);
    // A lone CR, LF or NUL inside a header is refused. The length 8 keeps the string from stopping
    // at the NUL, and the split literal keeps "\0" and "2" from being read as one octal escape.
    for (std::string bad : {std::string("X-A: 1\r2"), std::string("X-A: 1\n2"), std::string("X-A: 1\0" "2", 8)}) {
        EXPECT_EQ(refusal("GET http://a/ HTTP/1.1\r\n" + kAuthorization + "\r\n" + bad), Refusal::badRequest);
    }
    // A bare path names no server to connect to, so it is refused like TRACE and like a URL with
    // an empty host.
    EXPECT_EQ(refusal("GET /index.html HTTP/1.1\r\n" + kAuthorization), Refusal::methodNotAllowed);
    EXPECT_EQ(refusal("TRACE http://a/ HTTP/1.1\r\n" + kAuthorization), Refusal::methodNotAllowed);
    EXPECT_EQ(refusal("GET http:///path HTTP/1.1\r\n" + kAuthorization), Refusal::methodNotAllowed);
}

TEST(ProxyRequest, AbsoluteFormIsRewrittenToOriginForm)
{
    auto simple = parse("get http://example.com HTTP/1.1\r\n" + kAuthorization + "\r\nAccept: */*");
    ASSERT_TRUE(simple.has_value());
    EXPECT_FALSE(simple->isConnect);
    EXPECT_EQ(simple->target, (TunnelTarget{"example.com", 80}));
    // The method comes out in capitals, the missing path becomes "/", and the proxy credential is
    // not passed on to the server.
    EXPECT_EQ(simple->rewrittenHead, "GET / HTTP/1.1\r\nAccept: */*\r\nHost: example.com\r\nConnection: close\r\n\r\n");

    auto detailed = parse("GET http://example.com:8080/a%20b/?q=1&r=%2F HTTP/1.0\r\nProxy-Connection: keep-alive\r\n" +
                          kAuthorization + "\r\nConnection: keep-alive\r\nUser-Agent: test");
    ASSERT_TRUE(detailed.has_value());
    EXPECT_EQ(detailed->target, (TunnelTarget{"example.com", 8080}));
    // Path and query keep their escapes and the version stays 1.0. Both of the client's connection
    // headers give way to a single close, and a port other than the default appears in Host.
    EXPECT_EQ(detailed->rewrittenHead,
              "GET /a%20b/?q=1&r=%2F HTTP/1.0\r\nUser-Agent: test\r\nHost: example.com:8080\r\nConnection: close\r\n\r\n");

    // The client's own Host line is kept as spelt, with no second one added; https without a port
    // means 443.
    auto withHost = parse("POST https://example.com/x HTTP/1.1\r\nhost: example.com\r\n" + kAuthorization);
    EXPECT_EQ(withHost->target.port, 443);
    EXPECT_EQ(withHost->rewrittenHead, "POST /x HTTP/1.1\r\nhost: example.com\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(parse("GET http://[::1]:81/ HTTP/1.1\r\n" + kAuthorization)->rewrittenHead,
              "GET / HTTP/1.1\r\nHost: [::1]:81\r\nConnection: close\r\n\r\n");
}

TEST(ProxyRequest, BodyFraming)
{
    auto head = [](const std::string& headers) { return "POST http://a/ HTTP/1.1\r\n" + kAuthorization + headers; };
    auto request = parse(head("\r\nContent-Length: 5"));
    ASSERT_TRUE(request.has_value());
    // Of the five body bytes the first piece supplies two, so only "345" is taken from the next
    // and "GET" is left over.
    EXPECT_EQ(*request->body.take(asBytes("12")), 2u);
    EXPECT_EQ(*request->body.take(asBytes("345GET")), 3u);
    EXPECT_TRUE(request->body.isComplete());
    EXPECT_TRUE(parse(head("\r\nContent-Length: 5\r\nContent-Length: 5")).has_value());
    EXPECT_TRUE(parse(head("\r\nTransfer-Encoding: gzip, chunked")).has_value());
    // Each of these leaves the body's end in doubt: differing, negative or listed lengths, a
    // length beside chunked, or a coding that does not end in chunked. Two equal lengths agree and
    // pass above.
    for (std::string_view bad : {"\r\nContent-Length: 5\r\nContent-Length: 6", "\r\nContent-Length: -1",
                            "\r\nContent-Length: 5, 5", "\r\nTransfer-Encoding: chunked\r\nContent-Length: 5",
                            "\r\nTransfer-Encoding: gzip"}) {
        EXPECT_EQ(refusal(head(std::string(bad))), Refusal::badRequest) << bad;
    }
    auto none = parse("GET http://a/ HTTP/1.1\r\n" + kAuthorization);
    EXPECT_TRUE(none->body.isComplete());
    EXPECT_EQ(*none->body.take(asBytes("x")), 0u);
}

TEST(HttpRequestBody, ChunkedFramingStreamsPast)
{
    // Chunk sizes are hexadecimal, so "10" announces 16 bytes. The extension, the trailer and the
    // last blank line all count as part of the body.
    std::string body = "5;ext=1\r\nhello\r\n10\r\n0123456789abcdef\r\n0\r\nTrailer: x\r\n\r\n";
    std::string after = "GET / HTTP/1.1\r\n";
    // Small pieces cut through size lines, line ends and data, so the framing must carry its state
    // from one call to the next.
    for (std::size_t piece : {1u, 3u, 7u, 1000u}) {
        auto framing = HttpRequestBody::chunked();
        std::string all = body + after;
        std::size_t belonging = 0;
        for (std::size_t at = 0; at < all.size(); at += piece) {
            auto taken = framing.take(asBytes(std::string_view(all).substr(at, piece)));
            ASSERT_TRUE(taken.has_value());
            belonging += *taken;
            // Taking less than was offered marks the end. The body has 55 bytes: in pieces of 7,
            // seven are taken whole and the eighth gives 6. In pieces of 1, the 56th call takes
            // nothing.
            if (*taken < std::min(piece, all.size() - at))
                break;
        }
        EXPECT_EQ(belonging, body.size()) << piece;
        EXPECT_TRUE(framing.isComplete());
    }
    // In turn: a size that is no number, data without its line end, a size line ended by LF alone,
    // and a size line that runs on without end.
    for (std::string bad : {std::string("x\r\n"), std::string("5\r\nhelloX\r\n"), std::string("5\nhello"), std::string(9000, '1')}) {
        auto framing = HttpRequestBody::chunked();
        EXPECT_FALSE(framing.take(asBytes(bad)).has_value()) << bad.substr(0, 20);
    }
}

} // namespace
} // namespace sorvanite
