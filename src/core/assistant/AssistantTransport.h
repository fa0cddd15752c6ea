#pragma once

#include "assistant/TorRouting.h"
#include "base/HttpClient.h"

#include <string>
#include <string_view>

// How every request of the assistant leaves the process: through HttpClient (no cookies, no
// cache, no connection reuse, no proxy from the environment), with the Tor rule applied to the
// request's own host.
namespace sorvanite::AssistantTransport {

// "" (direct) for a loopback host or with Tor off; the Tor SOCKS5 proxy otherwise, also for a URL
// whose host cannot be read.
std::string proxyFor(std::string_view url, const TorRouting& tor);

// Sends `request` with the proxy of proxyFor(). The request is taken by reference, so a key in its
// headers is never copied, and is changed: its proxy is set, and a request that goes directly to
// loopback while Tor is on gets a redirect limit of 0 (a redirect could lead off loopback without
// the proxy).
std::expected<HttpResponse, HttpError> send(HttpRequest& request, const TorRouting& tor);

} // namespace sorvanite::AssistantTransport
