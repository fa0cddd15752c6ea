/*
 * Builds network paths and stamps them onto requests. Each factory starts from a default path,
 * which is direct, and fills in only what its kind needs; pins and the loopback limit can then be
 * chained on. applyTo() overwrites all these settings in the request.
 */
#include "base/NetworkPath.h"

#include "base/TorProxy.h"

#include <openssl/crypto.h>

namespace sorvanite {
namespace {

std::string hostAndPort(std::string_view host, std::uint16_t port)
{
    std::string text(host);
    // A colon marks an IPv6 literal: "::1" with port 9050 gives "[::1]:9050", while a host already
    // in brackets stays as it is.
    if (text.find(':') != std::string::npos && !text.starts_with('['))
        text = "[" + text + "]";
    return text + ":" + std::to_string(port);
}

} // namespace

NetworkPath NetworkPath::direct()
{
    return NetworkPath();
}

NetworkPath NetworkPath::socks5(std::string_view host, std::uint16_t port)
{
    NetworkPath path;
    path.m_kind = Kind::socks5;
    path.m_proxy = "socks5h://" + hostAndPort(host, port);
    path.m_proxyHost = host;
    path.m_proxyPort = port;
    return path;
}

NetworkPath NetworkPath::tor(std::string_view torHost, std::uint16_t torPort)
{
    constexpr std::uint16_t defaultTorPort = 9050;
    return socks5(TorProxy::proxyHost(torHost), torPort == 0 ? defaultTorPort : torPort);
}

NetworkPath NetworkPath::httpProxy(std::string_view host, std::uint16_t port, std::string user, SecureBytes password)
{
    NetworkPath path;
    path.m_kind = Kind::httpProxy;
    path.m_proxy = "http://" + hostAndPort(host, port);
    path.m_proxyHost = host;
    path.m_proxyPort = port;
    path.m_proxyUser = std::move(user);
    path.m_proxyPassword = std::make_shared<const SecureBytes>(std::move(password));
    return path;
}

NetworkPath NetworkPath::blocked()
{
    NetworkPath path;
    path.m_kind = Kind::blocked;
    // Only the kind tells this from a direct path, and applyTo() does not pass it on, so callers
    // must check allowsRequests() first.
    return path;
}

NetworkPath& NetworkPath::pinHosts(std::vector<std::string> connectTo)
{
    // Replaces earlier pins instead of adding to them.
    m_connectTo = std::move(connectTo);
    return *this;
}

NetworkPath& NetworkPath::restrictToLoopback()
{
    m_loopbackOnly = true;
    return *this;
}

void NetworkPath::applyTo(HttpRequest& request) const
{
    request.proxy = m_proxy;
    request.proxyUserName = m_proxyUser;
    // Clears a reused request's old password even when this path has none.
    wipeProxyPassword(request);
    if (m_proxyPassword)
        request.proxyPassword.assign(reinterpret_cast<const char*>(m_proxyPassword->data()), m_proxyPassword->size());
    request.connectTo = m_connectTo;
    request.loopbackOnly = m_loopbackOnly;
}

void NetworkPath::wipeProxyPassword(HttpRequest& request)
{
    // Must precede clear(), which sets the size to zero without erasing the bytes.
    OPENSSL_cleanse(request.proxyPassword.data(), request.proxyPassword.size());
    request.proxyPassword.clear();
}

} // namespace sorvanite
