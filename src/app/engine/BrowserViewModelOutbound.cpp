/*
 * Picks the network path for a request: blocked, Tor, HTTP proxy or direct. The kill switch is
 * asked first, by destination host, and only a request it lets through goes on to the choice of
 * route, so asking for Tor does not lift a block. Settings are handed down so that one decision
 * rests on one snapshot, while tunnel status and proxy are read from quantumVPNManager at the time
 * of the call.
 */
#include "engine/BrowserViewModel.h"

#include "base/TorProxy.h"
#include "base/UnicodeText.h"

#include <algorithm>

namespace sorvanite {
namespace {

// The host name of "name", "name:port", "[v6]" or "[v6]:port"; a bare IPv6 literal as it is.
std::string_view hostName(std::string_view host)
{
    host = UnicodeText::trimmedView(host);
    if (host.starts_with('[')) {
        auto close = host.find(']');
        // The brackets stay: "[::1]:8080" gives "[::1]".
        return close == std::string_view::npos ? host : host.substr(0, close + 1);
    }
    auto colon = host.find(':');
    // A second colon marks a bare IPv6 literal: "example.org:443" is cut to "example.org", "::1"
    // stays whole.
    if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos)
        return host.substr(0, colon);
    return host;
}

} // namespace

bool BrowserViewModel::killSwitchBlocks(std::string_view host, const AppSettings& settings) const
{
    // The tunnel is asked last, so the saved profile is parsed only when the switch is on and the
    // host is not loopback.
    return settings.quantumVPNKillSwitch && !TorProxy::isLoopbackHost(hostName(host)) && !tunnelProtects(settings);
}

bool BrowserViewModel::tunnelProtects(const AppSettings& settings) const
{
    // An unreadable saved profile counts as none.
    std::optional<ZaraderUzazirProfile> profile;
    if (auto parsed = QuantumVPNManager::parseProfile(settings.zaraderUzazirProfileJSON))
        profile = std::move(*parsed);
    return quantumVPNManager->currentStatus(settings.quantumVPNMode, profile).isProtected;
}

NetworkPath BrowserViewModel::outboundNetworkPath(std::string_view host, bool useTor) const
{
    return outboundNetworkPath(host, useTor, currentSettings());
}

NetworkPath BrowserViewModel::outboundNetworkPath(std::string_view host, bool useTor,
                                                  const AppSettings& settings) const
{
    return killSwitchBlocks(host, settings) ? NetworkPath::blocked() : unblockedNetworkPath(useTor, settings);
}

NetworkPath BrowserViewModel::outboundNetworkPath(std::span<const std::string> hosts, bool useTor,
                                                  const AppSettings& settings) const
{
    // any_of is false for an empty list, which would pass the kill switch unasked; an empty host
    // name puts the question to it.
    if (hosts.empty())
        return outboundNetworkPath(std::string_view{}, useTor, settings);
    // The caller gets one path for all its hosts, so a single blocked host blocks the whole list.
    bool blocked = std::ranges::any_of(hosts, [&](const std::string& host) { return killSwitchBlocks(host, settings); });
    return blocked ? NetworkPath::blocked() : unblockedNetworkPath(useTor, settings);
}

NetworkPath BrowserViewModel::unblockedNetworkPath(bool useTor, const AppSettings& settings) const
{
    // Tor goes before an active proxy, which is then not looked up.
    if (useTor)
        return NetworkPath::tor(settings.torHost, settings.torPort);
    if (auto proxy = quantumVPNManager->activeBrowserProxyConfiguration())
        return NetworkPath::httpProxy(proxy->host, proxy->port, proxy->userName, std::move(proxy->password));
    return NetworkPath::direct();
}

} // namespace sorvanite
