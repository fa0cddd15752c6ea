/*
 * Picks the way out for a request by its host and the routing, then sends it. Loopback is decided
 * first, a network path comes next, and the plain Tor setting counts only without one.
 */
#include "assistant/AssistantTransport.h"

#include "base/TorProxy.h"
#include "base/Url.h"

namespace sorvanite::AssistantTransport {
namespace {

bool hasLoopbackHost(std::string_view url)
{
    auto parsed = Url::parse(url);
    // An unreadable URL counts as not loopback, so it stays under the routing.
    if (!parsed)
        return false;
    auto host = parsed->host();
    return host && TorProxy::isLoopbackHost(*host);
}

} // namespace

std::string proxyFor(std::string_view url, const TorRouting& tor)
{
    if (hasLoopbackHost(url))
        return {};
    if (tor.networkPath)
        return tor.networkPath->proxy();
    if (!tor.useTorSOCKS5)
        return {};
    return TorProxy::socksURL(tor.torHost, tor.torPort);
}

std::expected<HttpResponse, HttpError> send(HttpRequest& request, const TorRouting& tor)
{
    if (hasLoopbackHost(request.url)) {
        request.proxy.clear();
        request.followRedirects = false;
        return HttpClient::send(request);
    }
    if (tor.networkPath) {
        if (!tor.networkPath->allowsRequests())
            return std::unexpected(HttpError(HttpError::Kind::invalidRequest, std::string(networkBlockedText)));
        tor.networkPath->applyTo(request);
        auto response = HttpClient::send(request);
        // Runs whether the exchange succeeded or failed, as the result is only returned
        // afterwards.
        NetworkPath::wipeProxyPassword(request);
        return response;
    }
    request.proxy = proxyFor(request.url, tor);
    return HttpClient::send(request);
}

} // namespace sorvanite::AssistantTransport
