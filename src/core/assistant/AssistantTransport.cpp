#include "assistant/AssistantTransport.h"

#include "base/TorProxy.h"
#include "base/Url.h"

namespace sorvanite::AssistantTransport {
namespace {

bool hasLoopbackHost(std::string_view url)
{
    auto parsed = Url::parse(url);
    if (!parsed)
        return false;
    auto host = parsed->host();
    return host && TorProxy::isLoopbackHost(*host);
}

} // namespace

std::string proxyFor(std::string_view url, const TorRouting& tor)
{
    if (!tor.useTorSOCKS5 || hasLoopbackHost(url))
        return {};
    return TorProxy::socksURL(tor.torHost, tor.torPort);
}

std::expected<HttpResponse, HttpError> send(HttpRequest& request, const TorRouting& tor)
{
    request.proxy = proxyFor(request.url, tor);
    if (tor.useTorSOCKS5 && request.proxy.empty())
        request.maximumRedirects = 0;
    return HttpClient::send(request);
}

} // namespace sorvanite::AssistantTransport
