/*
 * Checks which hosts may receive a token, how a token is trimmed, and how the total time limit
 * acts on a slow download. The first two parts call static functions on plain values. The last
 * makes real HTTPS requests through a NetworkPath pinned to a local TLS front, behind which a
 * scripted server sends its answer slowly; the same address is fetched with a limit and then
 * without one, so the limit alone explains the difference.
 */
#include "github/GitHubTransfer.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ScriptedTcpServer.h"
#include "support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

// The view does not own its bytes: the text must outlive it. String literals, as used here, do.
ByteView bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(GitHubTransfer, TokenHostRule)
{
    // A token may go to github.com itself or to a name that ends in ".github.com", in any ASCII
    // letter case. A look-alike ending, a trailing dot and the asset host under
    // githubusercontent.com are refused, as are the names with non-ASCII bytes.
    std::vector<std::pair<std::string, bool>> cases = {
        {"github.com", true},
        {"GitHub.COM", true},
        {"api.github.com", true},
        {"codeload.github.com", true},
        {"a.b.github.com", true},
        {"notgithub.com", false},
        {"github.com.evil.test", false},
        {"objects.githubusercontent.com", false},
        {"github.co", false},
        {"github.com.", false},
        {".github.com.x", false},
        {"", false},
        {"git\xC4\xB0hub.com", false}, // capital I with dot above
        {"\xE2\x84\xAAgithub.com", false},
    };
    for (const auto& [host, carries] : cases)
        EXPECT_EQ(GitHubTransfer::mayCarryToken(host), carries) << host;
}

TEST(GitHubTransfer, TokensAreTrimmed)
{
    // Whitespace is cut only at the ends; "a b" keeps its inner space, and a token of nothing but
    // whitespace becomes empty.
    EXPECT_EQ(GitHubTransfer::trimmedToken(bytesOf("  ghp_x \r\n")), SecureBytes(bytesOf("ghp_x")));
    EXPECT_TRUE(GitHubTransfer::trimmedToken(bytesOf(" \t\n")).empty());
    EXPECT_TRUE(GitHubTransfer::trimmedToken({}).empty());
    EXPECT_EQ(GitHubTransfer::trimmedToken(bytesOf("a b")), SecureBytes(bytesOf("a b")));
}

// An HTTPS host of the service that sends its body a byte at a time, steadily, for about three
// seconds: the idle limit never ends the transfer; only a total limit can.
class TricklingHost {
public:
    static constexpr std::string_view body = "a steady but slow release asset";

    // The members are built in declaration order, so the certificate files exist before the
    // environment points to them, and the backend has its port before the front needs it.
    TricklingHost()
        : m_caFile("SSL_CERT_FILE", m_authority.caFile().string())
        , m_caFolder("SSL_CERT_DIR", std::nullopt)
        , m_backend([](test::ScriptedTcpServer::Connection& connection) {
            // A connection that closes without sending a request head gets no answer.
            if (!connection.readRequestHead())
                return;
            // The exact length lets the client tell a complete body from one that was cut off.
            connection.write(asBytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
                                     + "\r\nConnection: close\r\n\r\n"));
            // The body has 31 characters, so at 100 ms each it takes about 3.1 seconds, well past
            // the one-second limit used below.
            connection.writeSlowly(asBytes(body), std::chrono::milliseconds(100));
        })
        , m_tls(m_backend.port(), m_authority.publicHostsCertificateFile(), m_authority.publicHostsKeyFile())
    {
    }

    NetworkPath path() const
    {
        // Only this one name is pinned, and the loopback restriction applies to everything else,
        // so a request for another host cannot leave the machine.
        auto path = NetworkPath::direct();
        path.pinHosts({"codeload.github.com:443:127.0.0.1:" + std::to_string(m_tls.port())}).restrictToLoopback();
        return path;
    }

private:
    test::TestCertificateAuthority m_authority;
    test::ScopedEnvironmentVariable m_caFile;
    test::ScopedEnvironmentVariable m_caFolder;
    test::ScriptedTcpServer m_backend;
    test::LoopbackTlsFrontend m_tls;
};

// A REST call's hop keeps its total limit (a short one here); a download's hop has none and takes
// the whole trickle.
TEST(GitHubTransfer, OnlyATotalLimitEndsASteadyTrickle)
{
    TricklingHost host;
    GitHubTransfer::Options limited;
    // Far above the 31 bytes sent, so the size limit plays no part in either outcome.
    limited.maximumBodyBytes = 1024;
    limited.totalTimeout = std::chrono::seconds(1);
    auto cut = GitHubTransfer::get("https://codeload.github.com/asset", {}, host.path(), limited);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind(), GitHubToolkitError::Kind::transport);
    // The kind alone would also fit a refused connection or a failed certificate check; the
    // wording shows that time ran out.
    EXPECT_NE(cut.error().detail().find("timed out"), std::string::npos) << cut.error().detail();

    // Copied from the limited options, so the total timeout is the only setting that differs.
    GitHubTransfer::Options unlimited = limited;
    unlimited.totalTimeout = std::nullopt;
    auto whole = GitHubTransfer::get("https://codeload.github.com/asset", {}, host.path(), unlimited);
    ASSERT_TRUE(whole) << whole.error().description();
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, TricklingHost::body);

    // Default options carry the API's total limit, so a caller that wants an unlimited transfer
    // has to clear it explicitly.
    EXPECT_EQ(GitHubTransfer::Options{}.totalTimeout, GitHubTransfer::apiTotalTimeout);
}

} // namespace
} // namespace sorvanite
