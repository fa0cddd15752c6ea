#include "GitHubLoopbackService.h"

namespace sorvanite::test {

const std::vector<std::string>& GitHubLoopbackService::hostNames()
{
    static const std::vector<std::string> names = {
        "api.github.com", "github.com", "codeload.github.com", "objects.githubusercontent.com",
        "notgithub.com", "github.com.evil.test",
    };
    return names;
}

// Initializers run in the order the header declares the members: the authority must exist before
// its file paths are read, and the HTTP server before the front is given its port.
GitHubLoopbackService::GitHubLoopbackService()
    : m_caFile("SSL_CERT_FILE", m_authority.caFile().string())
    , m_caFolder("SSL_CERT_DIR", std::nullopt)
    , m_tls(m_server.port(), m_authority.publicHostsCertificateFile(), m_authority.publicHostsKeyFile())
{
}

NetworkPath GitHubLoopbackService::pinnedPath() const
{
    std::vector<std::string> pins;
    for (const auto& name : hostNames())
        pins.push_back(name + ":443:127.0.0.1:" + std::to_string(m_tls.port()));
    auto path = NetworkPath::direct();
    path.pinHosts(std::move(pins)).restrictToLoopback();
    return path;
}

} // namespace sorvanite::test
