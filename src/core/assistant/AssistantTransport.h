#pragma once

#include "assistant/TorRouting.h"
#include "base/HttpClient.h"

#include <string>
#include <string_view>

// How every request of the assistant leaves the process: through HttpClient (no cookies, no
// cache, no connection reuse, no proxy from the environment), with the Tor rule applied to the
// request's own host.
namespace sorvanite::AssistantTransport {

// The text of the transport error of a request that a blocked network path kept in.
inline constexpr std::string_view networkBlockedText =
    "Network access is blocked: the kill switch stops traffic while the tunnel is not protecting it.";

// "" (direct) for a loopback host; else the proxy of the routing's network path when it has one;
// else "" with Tor off and the Tor SOCKS5 proxy with Tor on, also for a URL whose host cannot be
// read.
std::string proxyFor(std::string_view url, const TorRouting& tor);

// Sends `request` with the proxy of proxyFor(). The request is taken by reference, so a key in its
// headers is never copied, and is changed: its proxy (and the network path's credentials, wiped
// again after the exchange) is set. A request to loopback, exempt from the routing, follows no
// redirect whatever the routing (one could lead off loopback past the kill switch and the proxy):
// a redirect comes back as the response, with its status. A request off loopback on a blocked
// path is not sent: it fails with an invalidRequest error saying so.
std::expected<HttpResponse, HttpError> send(HttpRequest& request, const TorRouting& tor);

} // namespace sorvanite::AssistantTransport
