#pragma once

#include "base/Bytes.h"
#include "base/HttpHeader.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// One HTTP exchange as HttpClient performs it. Every field is explicit: there is no shared
// session, no cookie, no cache and no proxy taken from the environment.
struct HttpRequest {
    static constexpr std::size_t defaultMaximumBodyBytes = 64 * 1024 * 1024;

    std::string method = "GET";
    std::string url;                 // http or https only
    std::vector<HttpHeader> headers; // sent as given, after the ones the client adds itself
    std::string body;                // sent when not empty (or for POST)
    // "" connects directly; "socks5h://host:port" goes through a SOCKS5 proxy that resolves the
    // names itself (Tor). Set on every request, so that *_proxy variables never apply.
    std::string proxy;
    // Basic credential for the proxy, handed to it apart from the proxy address (a password may
    // hold characters that a URI would take apart). Empty: none.
    std::string proxyUserName;
    std::string proxyPassword;
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(12)};
    // The transfer fails when no byte arrives for this long (whole seconds, at least 1).
    std::chrono::seconds idleTimeout{12};
    // The whole request, redirects and body included, fails once it has run this long, however
    // steadily bytes trickle in. None: no total limit, for a transfer that may rightly take
    // hours (a large download through Tor); the connect and idle limits still hold.
    std::optional<std::chrono::milliseconds> totalTimeout{std::chrono::minutes(10)};
    std::size_t maximumBodyBytes = defaultMaximumBodyBytes;
    long maximumRedirects = 10;
    // False: a redirect is not followed but returned as the response, with the address it
    // names in HttpResponse::redirectURL, so that the caller decides on every hop.
    bool followRedirects = true;

    // A secret, borrowed for the length of the call (the caller owns and cleanses it). When not
    // empty it is sent as "Authorization: Bearer <token>"; the client keeps its own copy of the
    // header line in memory it cleanses; libcurl's internal copies are beyond its reach.
    ByteView bearerToken;

    // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries (libcurl's connect-to): a request for
    // HOST:PORT opens its connection to the other address while the name still serves for the
    // Host header, SNI and the certificate check.
    std::vector<std::string> connectTo;
    // Every socket the transfer opens (to the server or the proxy) must go to a loopback address
    // (127.0.0.0/8, ::1, or 127.x mapped into IPv6); any other is refused before connecting.
    bool loopbackOnly = false;

    // When set, the body is handed over chunk by chunk instead of being kept in
    // HttpResponse::body (the size limit still applies). Returning false ends the transfer with
    // HttpError::Kind::bodyNotStored.
    std::function<bool(std::string_view chunk)> bodySink;
};

} // namespace sorvanite
