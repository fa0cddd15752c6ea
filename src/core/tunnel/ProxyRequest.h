#pragma once

#include "base/Bytes.h"
#include "tunnel/HttpRequestBody.h"
#include "tunnel/TunnelTarget.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// The first request head of a browser connection to the loopback proxy, read as the proxy reads
// it: the credential check and the two forms it carries through a tunnel.
//
// In this order: a head that is not UTF-8, or a line holding a bare CR, a bare LF or a NUL, or a
// request line of fewer than two space-separated parts: 400. The first header line whose name is
// "Proxy-Authorization" (any case, spaces and tabs around the line allowed) must hold the scheme
// "Basic" (any case) and, after it, exactly the expected credential, compared in constant time;
// otherwise, or without such a line: 407. Then by method (upper-cased):
// - CONNECT host:port ("[v6]:port" too): 400 without a colon, with an empty host or a port that is
//   not 1 to 65535;
// - GET, HEAD, POST, PUT, DELETE, PATCH, OPTIONS with an absolute URL: 405 when the target is not a
//   URL with a host. The head is rewritten into origin form: the path and query exactly as written
//   (or "/"), the version of the request line (else HTTP/1.1), every header line but
//   Proxy-Authorization, Proxy-Connection and Connection, a Host line when none was sent, and
//   "Connection: close". The body's framing comes from Content-Length or Transfer-Encoding: both,
//   Content-Length values that disagree or are not digits, or a transfer coding that does not end
//   in chunked: 400;
// - any other method, an origin-form target included: 405.
struct ProxyRequest {
    enum class Refusal { badRequest, methodNotAllowed, proxyAuthenticationRequired };

    bool isConnect = false;
    TunnelTarget target;
    // The absolute form's rewritten head, ending with the empty line.
    std::string rewrittenHead;
    // Where the absolute form's body ends; none for CONNECT.
    HttpRequestBody body = HttpRequestBody::none();

    // `head` is everything before the first CR LF CR LF; `expectedCredential` is the Base64 text
    // of "sorvanite:" and the proxy's token.
    static std::expected<ProxyRequest, Refusal> parse(ByteView head, std::string_view expectedCredential);
};

} // namespace sorvanite
