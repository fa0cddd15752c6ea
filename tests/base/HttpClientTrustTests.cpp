#include "support/ScopedEnvironmentVariable.h"
#include "base/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

// HTTPS through a test CA that only SSL_CERT_FILE (or a folder in SSL_CERT_DIR) makes trusted.
TEST(HttpClientTrust, RootsComeFromSslCertFileWhenSet)
{
    test::TestCertificateAuthority authority;
    test::LoopbackHttpServer server;
    server.route("/secure", {200, "trusted", {}, false});
    test::LoopbackTlsFrontend tls(server.port(), authority.serverCertificateFile(), authority.serverKeyFile());
    HttpRequest request;
    request.url = "https://" + tls.hostAndPort() + "/secure";

    {
        test::ScopedEnvironmentVariable file("SSL_CERT_FILE", std::nullopt);
        test::ScopedEnvironmentVariable folder("SSL_CERT_DIR", std::nullopt);
        auto refused = HttpClient::send(request);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), HttpError::Kind::network);
    }
    {
        test::ScopedEnvironmentVariable file("SSL_CERT_FILE", authority.caFile().string());
        auto response = HttpClient::send(request);
        ASSERT_TRUE(response) << response.error().what();
        EXPECT_EQ(response->body, "trusted");
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
} // namespace sorvanite
