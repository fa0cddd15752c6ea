#pragma once

#include "base/NetworkPath.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestCertificateAuthority.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvanite::test {

// The service's real host names served on loopback: one HTTP server behind a TLS front whose
// certificate (from the test CA, trusted through SSL_CERT_FILE for the test's life) names them.
// Requests reach it through connect-to pins, so names, SNI and certificate checks work as they do
// against the real hosts, while a guard refuses any socket that is not loopback. The server's
// request log shows, per request, the Host it was meant for and every header it carried.
class GitHubLoopbackService {
public:
    // The names pinned to the loopback front, all on port 443.
    static const std::vector<std::string>& hostNames();

    GitHubLoopbackService();

    LoopbackHttpServer& server() { return m_server; }
    std::uint16_t tlsPort() const { return m_tls.port(); }

    // Direct, every name of hostNames() pinned to the front, loopback only.
    NetworkPath pinnedPath() const;

private:
    TestCertificateAuthority m_authority;
    ScopedEnvironmentVariable m_caFile;
    ScopedEnvironmentVariable m_caFolder;
    LoopbackHttpServer m_server;
    LoopbackTlsFrontend m_tls;
};

} // namespace sorvanite::test
