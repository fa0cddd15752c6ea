#pragma once

#include "base/HttpRequest.h"
#include "crypto/SecureBytes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The way a request made outside the web views reaches the network, as its caller decides it:
// directly, through a SOCKS5 proxy that resolves names itself (Tor), through an HTTP CONNECT
// proxy with Basic credentials (the tunnel's loopback proxy), or not at all (the kill switch).
// Every variant may also pin host names to other addresses and restrict sockets to loopback
// (HttpRequest::connectTo, HttpRequest::loopbackOnly). Copies share the proxy password, which
// is cleansed when the last copy goes.
class NetworkPath {
public:
    enum class Kind { direct, socks5, httpProxy, blocked };

    static NetworkPath direct();
    // "socks5h://host:port"; an IPv6 literal is bracketed.
    static NetworkPath socks5(std::string_view host, std::uint16_t port);
    // The Tor client's SOCKS5 proxy: a blank host (after trimming) is 127.0.0.1, port 0 is 9050.
    static NetworkPath tor(std::string_view torHost, std::uint16_t torPort);
    // "http://host:port" with Basic credentials user:password.
    static NetworkPath httpProxy(std::string_view host, std::uint16_t port, std::string user, SecureBytes password);
    // No request may go out.
    static NetworkPath blocked();

    NetworkPath& pinHosts(std::vector<std::string> connectTo);
    NetworkPath& restrictToLoopback();

    bool allowsRequests() const { return m_kind != Kind::blocked; }
    Kind kind() const { return m_kind; }
    // "" for a direct path.
    const std::string& proxy() const { return m_proxy; }
    // The proxy's host as given (no brackets) and port; "" and 0 without a proxy.
    const std::string& proxyHost() const { return m_proxyHost; }
    std::uint16_t proxyPort() const { return m_proxyPort; }
    // The Basic credential of an HTTP proxy; "" and none without one. The password stays shared
    // with the path's other copies.
    const std::string& proxyUserName() const { return m_proxyUser; }
    const SecureBytes* proxyPassword() const { return m_proxyPassword.get(); }

    // Sets the request's proxy, credentials, pins and loopback restriction. The request gets a
    // copy of the password, which its sender wipes after the exchange (wipeProxyPassword).
    void applyTo(HttpRequest& request) const;

    // Overwrites the request's copy of the proxy password with zeros and empties it.
    static void wipeProxyPassword(HttpRequest& request);

private:
    NetworkPath() = default;

    Kind m_kind = Kind::direct;
    std::string m_proxy;
    std::string m_proxyHost;
    std::uint16_t m_proxyPort = 0;
    std::string m_proxyUser;
    std::shared_ptr<const SecureBytes> m_proxyPassword;
    std::vector<std::string> m_connectTo;
    bool m_loopbackOnly = false;
};

} // namespace sorvanite
