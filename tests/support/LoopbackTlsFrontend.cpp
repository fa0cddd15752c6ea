#include "support/LoopbackTlsFrontend.h"

#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace sorvanite::test {
namespace {

struct SslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

} // namespace

struct LoopbackTlsFrontend::Context {
    std::unique_ptr<SSL_CTX, SslContextFree> ssl;
};

LoopbackTlsFrontend::LoopbackTlsFrontend(std::uint16_t backendPort, const std::filesystem::path& certificateFile,
                                         const std::filesystem::path& keyFile, std::string listenAddress)
    : m_context(std::make_unique<Context>())
    , m_backendPort(backendPort)
    , m_listenAddress(std::move(listenAddress))
{
    m_context->ssl.reset(SSL_CTX_new(TLS_server_method()));
    if (!m_context->ssl || SSL_CTX_use_certificate_chain_file(m_context->ssl.get(), certificateFile.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(m_context->ssl.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the test certificate");
    m_listener = std::make_unique<ScriptedTcpServer>(
        [this](ScriptedTcpServer::Connection& connection) { relay(connection.fd()); }, 0, m_listenAddress);
}

LoopbackTlsFrontend::~LoopbackTlsFrontend() = default;

std::string LoopbackTlsFrontend::hostAndPort() const
{
    return m_listenAddress + ":" + std::to_string(port());
}

// The listener owns `client` and shuts it down when it stops, which ends this loop.
void LoopbackTlsFrontend::relay(int client)
{
    std::unique_ptr<SSL, SslFree> tls(SSL_new(m_context->ssl.get()));
    if (!tls || SSL_set_fd(tls.get(), client) != 1 || SSL_accept(tls.get()) != 1) {
        ERR_clear_error();
        return;
    }
    ++m_handshakes;
    FileDescriptor backend = connectToLoopback(m_backendPort);
    if (!backend)
        return;

    char buffer[16 * 1024];
    for (;;) {
        // Bytes OpenSSL already decrypted do not show up in poll().
        if (SSL_pending(tls.get()) == 0) {
            pollfd fds[2] = {{client, POLLIN, 0}, {backend.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents != 0) {
                ssize_t received = ::recv(backend.get(), buffer, sizeof buffer, 0);
                if (received <= 0) {
                    SSL_shutdown(tls.get());
                    return;
                }
                if (SSL_write(tls.get(), buffer, static_cast<int>(received)) <= 0)
                    return;
                continue;
            }
            if (fds[0].revents == 0)
                continue;
        }
        int read = SSL_read(tls.get(), buffer, sizeof buffer);
        if (read <= 0) {
            int error = SSL_get_error(tls.get(), read);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                continue;
            ERR_clear_error();
            return;
        }
        if (!sendAll(backend.get(), buffer, static_cast<std::size_t>(read)))
            return;
    }
}

} // namespace sorvanite::test
