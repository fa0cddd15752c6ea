/*
 * Ends TLS on a loopback port and relays the plain bytes to a backend port. The ScriptedTcpServer
 * calls relay() for each client; it wraps the client's descriptor in a BIO of its own, completes
 * the handshake, connects to the backend and copies in both directions in one loop until a side
 * closes or fails. The connections share one SSL_CTX, which is set up before the listener exists
 * and must outlive it.
 */
#include "support/LoopbackTlsFrontend.h"

#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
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

// OpenSSL's socket BIO writes with write(2), which raises SIGPIPE when the client has closed and
// ends the test program. This one sends with MSG_NOSIGNAL: a closed client is a failed write.
int frontendSocketOf(BIO* bio)
{
    // The descriptor number itself is stored in the data pointer, so there is nothing to allocate
    // or free.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int frontendSocketWrite(BIO* bio, const char* data, int size)
{
    // With no retry flag set, OpenSSL treats a failure below as final instead of asking for
    // another try.
    BIO_clear_retry_flags(bio);
    for (;;) {
        ssize_t sent = ::send(frontendSocketOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno != EINTR)
            return -1;
    }
}

int frontendSocketRead(BIO* bio, char* data, int size)
{
    BIO_clear_retry_flags(bio);
    for (;;) {
        ssize_t received = ::recv(frontendSocketOf(bio), data, static_cast<std::size_t>(size), 0);
        if (received >= 0)
            return static_cast<int>(received);
        if (errno != EINTR)
            return -1;
    }
}

long frontendSocketControl(BIO*, int command, long, void*)
{
    // OpenSSL flushes during the handshake and takes 0 as failure. Nothing is buffered here, so a
    // flush has always succeeded; other commands are reported as unsupported.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int frontendSocketCreate(BIO* bio)
{
    // OpenSSL refuses to read or write through a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* frontendSocketMethod()
{
    // A local static is initialised once even when several relays arrive together. The method
    // table is then shared by all connections and kept until the program ends.
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "loopback frontend socket");
        if (made) {
            BIO_meth_set_write(made, frontendSocketWrite);
            BIO_meth_set_read(made, frontendSocketRead);
            BIO_meth_set_ctrl(made, frontendSocketControl);
            BIO_meth_set_create(made, frontendSocketCreate);
        }
        return made;
    }();
    return method;
}

// Hands `client` (still owned by the listener) to `tls` for reading and writing.
bool attachFrontendSocket(SSL* tls, int client)
{
    const BIO_METHOD* method = frontendSocketMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        return false;
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(client)));
    // Passing one BIO for both directions hands over a single reference, so SSL_free releases it.
    // The method has no destroy callback, so the descriptor stays open for its owner.
    SSL_set_bio(tls, bio, bio);
    return true;
}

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
    // The certificate goes first, so that loading the key also checks that the two match.
    if (!m_context->ssl || SSL_CTX_use_certificate_chain_file(m_context->ssl.get(), certificateFile.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(m_context->ssl.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the test certificate");
    // Created last, since relay() may run on another thread from here on and needs the loaded
    // context. Port 0 lets the system choose.
    m_listener = std::make_unique<ScriptedTcpServer>(
        [this](ScriptedTcpServer::Connection& connection) { relay(connection.fd()); }, 0, m_listenAddress);
}

// Defined here because destroying the unique_ptr needs the complete Context type.
LoopbackTlsFrontend::~LoopbackTlsFrontend() = default;

std::string LoopbackTlsFrontend::hostAndPort() const
{
    return m_listenAddress + ":" + std::to_string(port());
}

// The listener owns `client` and shuts it down when it stops, which ends this loop.
void LoopbackTlsFrontend::relay(int client)
{
    std::unique_ptr<SSL, SslFree> tls(SSL_new(m_context->ssl.get()));
    if (!tls || !attachFrontendSocket(tls.get(), client) || SSL_accept(tls.get()) != 1) {
        // The error queue belongs to the thread; an entry left behind could mislead a later
        // SSL_get_error there.
        ERR_clear_error();
        return;
    }
    // Counted before the backend is tried, so a handshake counts even when the backend refuses.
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
            // The backend goes first; waiting client bytes are picked up on a later turn.
            if (fds[1].revents != 0) {
                ssize_t received = ::recv(backend.get(), buffer, sizeof buffer, 0);
                if (received <= 0) {
                    // Sends close_notify, so the client can tell a finished stream from a cut one.
                    SSL_shutdown(tls.get());
                    return;
                }
                // Partial writes are not enabled, so success means the whole buffer was written.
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
            // The connection is still alive here; OpenSSL only needs more input or output before
            // it has data to give.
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
