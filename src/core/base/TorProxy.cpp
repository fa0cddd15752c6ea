/*
 * Builds the proxy URL from the Tor host and port, and recognises loopback hosts by spelling
 * alone, without a lookup.
 */
#include "base/TorProxy.h"

#include "base/UnicodeText.h"

#include <algorithm>
#include <array>

namespace sorvanite::TorProxy {

std::string proxyHost(std::string_view torHost)
{
    std::string host(UnicodeText::trimmedView(torHost));
    if (host.empty())
        host = "127.0.0.1";
    return host;
}

std::string socksURL(std::string_view torHost, std::uint16_t torPort)
{
    std::string host = proxyHost(torHost);
    if (host.find(':') != std::string::npos && !host.starts_with('['))
        host = "[" + host + "]";
    return "socks5h://" + host + ":" + std::to_string(torPort == 0 ? 1 : torPort);
}

bool isLoopbackHost(std::string_view host)
{
    // The size is tested first because front() and back() need a non-empty view.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    static constexpr std::array<std::string_view, 3> loopback{"127.0.0.1", "localhost", "::1"};
    return std::ranges::any_of(loopback, [host](std::string_view name) {
        // Only `a` is lower-cased, so the listed names must stay in lower case.
        return std::ranges::equal(host, name, [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
    });
}

} // namespace sorvanite::TorProxy
