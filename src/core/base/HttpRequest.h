#pragma once

#include "base/HttpHeader.h"

#include <chrono>
#include <cstddef>
#include <string>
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
    // steadily bytes trickle in.
    std::chrono::milliseconds totalTimeout{std::chrono::minutes(10)};
    std::size_t maximumBodyBytes = defaultMaximumBodyBytes;
    long maximumRedirects = 10;
};

} // namespace sorvanite
