#include "base/NetworkPath.h"

namespace sorvanite {
namespace {

std::string hostAndPort(std::string_view host, std::uint16_t port)
{
    std::string text(host);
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
    path.m_proxy = "socks5h://" + hostAndPort(host, port);
    return path;
}

NetworkPath NetworkPath::httpProxy(std::string_view host, std::uint16_t port, std::string user, SecureBytes password)
{
    NetworkPath path;
    path.m_proxy = "http://" + hostAndPort(host, port);
    path.m_proxyUser = std::move(user);
    path.m_proxyPassword = std::make_shared<const SecureBytes>(std::move(password));
    return path;
}

NetworkPath NetworkPath::blocked()
{
    NetworkPath path;
    path.m_blocked = true;
    return path;
}

NetworkPath& NetworkPath::pinHosts(std::vector<std::string> connectTo)
{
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
    request.proxyUser = m_proxyUser;
    request.proxyPassword = m_proxyPassword ? m_proxyPassword->view() : ByteView();
    request.connectTo = m_connectTo;
    request.loopbackOnly = m_loopbackOnly;
}

} // namespace sorvanite
