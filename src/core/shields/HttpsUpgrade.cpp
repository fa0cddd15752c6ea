/*
 * Decides whether an address is plain HTTP to a non-loopback host, and swaps its scheme for https.
 */
#include "shields/HttpsUpgrade.h"

#include "base/TorProxy.h"
#include "base/UnicodeText.h"
#include "base/WebHost.h"

namespace sorvanite::HttpsUpgrade {

bool applies(const Url& url)
{
    auto scheme = url.scheme();
    if (!scheme || UnicodeText::lowercased(*scheme) != "http")
        return false;
    auto host = WebHost::ofAddress(url.absoluteString());
    return !(host && TorProxy::isLoopbackHost(*host));
}

std::optional<Url> upgraded(const Url& url)
{
    const auto& text = url.absoluteString();
    return Url::parse("https" + text.substr(url.scheme().value_or("").size()));
}

} // namespace sorvanite::HttpsUpgrade
