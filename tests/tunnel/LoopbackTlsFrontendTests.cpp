// The TLS frontend the tunnel's live checks talk to: a client that goes away never ends the test
// program, whatever the program does with SIGPIPE.
#include "support/LoopbackSocket.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/ScriptedTcpServer.h"
#include "support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <openssl/ssl.h>
#include <poll.h>

namespace sorvanite {
namespace {

struct TlsClientContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

struct TlsClientFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Relays a backend that never stops sending to a client that takes nothing after its handshake;
// the frontend then stops while its relay is writing to that client. 0 once the frontend stopped,
// 1 when something was not set up.
int relayToAClientThatIsCutOff()
{
    test::ScriptedTcpServer backend([](test::ScriptedTcpServer::Connection& connection) {
        const Bytes chunk(64 * 1024, 'x');
        while (connection.write(chunk)) {
        }
    });
    test::TestCertificateAuthority authority;
    std::optional<test::LoopbackTlsFrontend> tls(std::in_place, backend.port(), authority.serverCertificateFile(),
                                                 authority.serverKeyFile());
    FileDescriptor socket = test::connectToLoopback(tls->port());
    std::unique_ptr<SSL_CTX, TlsClientContextFree> context(SSL_CTX_new(TLS_client_method()));
    std::unique_ptr<SSL, TlsClientFree> client(context ? SSL_new(context.get()) : nullptr);
    if (!socket || !client || SSL_set_fd(client.get(), socket.get()) != 1 || SSL_connect(client.get()) != 1)
        return 1;
    // The relay writes to the client: the backend's bytes arrive.
    pollfd arrived{socket.get(), POLLIN, 0};
    if (::poll(&arrived, 1, -1) != 1)
        return 1;
    // The frontend stops while the client is still connected, shutting the client's connection
    // down under its relay, which has the backend's next bytes to write.
    tls.reset();
    return 0;
}

} // namespace

TEST(LoopbackTlsFrontendTest, ARelayWritingToAClosedClientGivesUpWithoutEndingTheProgram)
{
    // SIGPIPE keeps its default action, which ends the process, as in any program that never
    // touched it.
    std::signal(SIGPIPE, SIG_DFL);
    EXPECT_EXIT(std::exit(relayToAClientThatIsCutOff()), ::testing::ExitedWithCode(0), "");
}

} // namespace sorvanite
