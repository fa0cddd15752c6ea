/*
 * Opens a TCP connection, runs a TLS client handshake over it and turns the outcome into one text:
 * a name from the server's certificate or a status. A heap-allocated Probe holds the state of one
 * run, and the pending handlers share its ownership, so it lives until the last of them is gone.
 * Connecting, handshake and timeout compete, and the first to call finish decides the text. The
 * others find the completion claimed and do nothing.
 */
#include "tls/CertificateProbe.h"

#include "base/OnceCompletion.h"
#include "base/UnicodeText.h"
#include "base/Uuid.h"
#include "tls/ClientHelloBuilder.h"
#include "tls/ConnectionErrorMapping.h"
#include "tls/ProbeConnection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace sorvanite::CertificateProbe {
namespace {

using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

// The state of one run. The order of the fields matters: connector, stream and timer are built
// from the strand, and the stream's constructor dereferences tlsContext, so both must be declared
// before them. The context passed in must not be null.
struct Probe : std::enable_shared_from_this<Probe> {
    Probe(asio::io_context& context, std::shared_ptr<asio::ssl::context> tls, const Uuid& id, Completion completion)
        : strand(asio::make_strand(context))
        , tlsContext(std::move(tls))
        , connector(strand)
        , stream(strand, *tlsContext)
        , timer(strand)
        , label("com.sorvanite.certprobe." + id.string())
        , completion(std::move(completion))
    {
    }

    // Only the first call gets the completion from claim; later ones return without touching
    // anything. The winner cancels the connector and the timer and closes the socket, so that
    // outstanding operations end, and then hands over the text. It must run on the strand, because
    // it changes objects that the other handlers use.
    void finish(std::string text)
    {
        auto done = completion.claim();
        if (!done)
            return;
        connector.cancel();
        timer.cancel();
        // An error from closing is dropped, since the result is already decided.
        std::error_code ignored;
        stream.lowest_layer().close(ignored);
        done(std::move(text));
    }

    // A handler can still run after finish has closed the socket, for example a handshake aborted
    // by the timeout. It checks this first and leaves the stream alone.
    bool isFinished() const { return completion.isClaimed(); }

    ProbeConnection::Strand strand;
    std::shared_ptr<asio::ssl::context> tlsContext;
    TcpConnector connector;
    Stream stream;
    asio::steady_timer timer;
    std::string label;
    OnceCompletion<void(std::string)> completion;
};

// OpenSSL allocates the converted text, so it is copied and then released with OPENSSL_free. A
// negative length means that the conversion failed, and the result is empty. The copy goes by the
// length and not by a terminator, so zero bytes inside the value do not cut it short.
std::string utf8(const ASN1_STRING* value)
{
    unsigned char* text = nullptr;
    int length = ASN1_STRING_to_UTF8(&text, value);
    if (length < 0)
        return {};
    std::string result(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return UnicodeText::toValidUtf8(result);
}

// The search starts at -1, before the first entry, and each further call continues after the index
// it is given until a negative result ends the loop. Empty entries do not replace an earlier find:
// the values "a", "b" and "" give "b".
std::string lastEntry(X509_NAME* name, int nid)
{
    std::string found;
    for (int index = X509_NAME_get_index_by_NID(name, nid, -1); index >= 0;
         index = X509_NAME_get_index_by_NID(name, nid, index)) {
        auto text = utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
        if (!text.empty())
            found = std::move(text);
    }
    return found;
}

// Entries of other kinds, such as IP addresses, are skipped, and so is a DNS name that converts to
// empty text. The decoded list belongs to this function and must be freed; the result is a copy
// and outlives it.
std::string firstDNSName(X509* certificate)
{
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return {};
    std::string found;
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && found.empty(); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS)
            found = utf8(name->d.dNSName);
    }
    GENERAL_NAMES_free(names);
    return found;
}

} // namespace

std::shared_ptr<asio::ssl::context> makeClientContext()
{
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    // Both calls report through an error code, so a failure neither throws nor keeps the context
    // from being returned. With verify_peer set, a certificate without a trusted issuer makes the
    // handshake fail.
    std::error_code ignored;
    context->set_default_verify_paths(ignored);
    context->set_verify_mode(asio::ssl::verify_peer, ignored);
    return context;
}

std::string subjectSummary(X509* certificate)
{
    if (!certificate)
        return {};
    X509_NAME* subject = X509_get_subject_name(certificate);
    if (subject) {
        // An empty common name counts as absent, so the search moves on to the DNS names.
        if (auto commonName = lastEntry(subject, NID_commonName); !commonName.empty())
            return commonName;
    }
    if (auto dnsName = firstDNSName(certificate); !dnsName.empty())
        return dnsName;
    if (subject)
        return lastEntry(subject, NID_organizationName);
    return {};
}

std::string describeTLSFailure(const std::error_code& error, SSL* ssl)
{
    // OpenSSL's own reason ("certificate verify failed"), without the library name that Asio's
    // message appends.
    std::string text = ConnectionErrorMapping::describe(error);
    // In this category the value is a packed OpenSSL error code, which ERR_reason_error_string
    // understands. It returns null for a code without a known reason, and then the general message
    // stays.
    if (error.category() == asio::error::get_ssl_category()) {
        if (const char* reason = ERR_reason_error_string(static_cast<unsigned long>(error.value())))
            text = reason;
    }
    if (ssl) {
        // The result is also X509_V_OK when the peer presented no certificate, so a handshake that
        // broke off earlier gets no suffix.
        long verification = SSL_get_verify_result(ssl);
        if (verification != X509_V_OK)
            text += std::string(": ") + X509_verify_cert_error_string(verification);
    }
    return text;
}

void probeLeafCertificate(asio::io_context& context, std::shared_ptr<asio::ssl::context> tls, std::string host,
                          std::uint16_t port, std::chrono::milliseconds timeout, Completion completion)
{
    if (port == 0) {
        completion("Invalid port");
        return;
    }
    // The probe's label names it in diagnostics; without one no probe starts.
    auto id = Uuid::tryRandom();
    if (!id) {
        completion("Cert check failed (" + std::string(Uuid::randomFailureText) + ")");
        return;
    }
    auto probe = std::make_shared<Probe>(context, std::move(tls), *id, std::move(completion));
    // The setup runs on the strand because the timer and the stream are used by handlers there.
    // The host name has to be set before the handshake starts, since the ClientHello carries it
    // and the certificate check compares against it.
    asio::dispatch(probe->strand, [probe, host = std::move(host), port, timeout] {
        SSL* ssl = probe->stream.native_handle();
        // The name to verify: an address literal against the certificate's IP addresses, a name
        // against its DNS names (and then also sent as SNI).
        if (ClientHelloBuilder::isIPAddress(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
        } else if (host.find('\0') == std::string::npos) {
            SSL_set_tlsext_host_name(ssl, host.c_str());
            SSL_set1_host(ssl, host.c_str());
        }
        // The connector works on the plain TCP socket beneath the TLS stream, the one that the
        // handshake then uses.
        probe->connector.connect(probe->stream.next_layer(), host, port, [probe](std::error_code error) {
                              if (probe->isFinished())
                                  return;
                              if (error) {
                                  auto description = ConnectionErrorMapping::describe(error);
                                  bool waiting = ConnectionErrorMapping::classify(error) ==
                                                 ConnectionErrorMapping::ConnectionState::waiting;
                                  // Both outcomes end the probe; "waiting" is only a wording and
                                  // starts no second attempt. A refused connection gives "Cert
                                  // check waiting (Connection refused)", a reset one begins with
                                  // "Cert check failed (".
                                  probe->finish((waiting ? "Cert check waiting (" : "Cert check failed (") +
                                                description + ")");
                                  return;
                              }
                              probe->stream.async_handshake(
                                  asio::ssl::stream_base::client,
                                  asio::bind_executor(probe->strand, [probe](std::error_code error) {
                                      if (probe->isFinished())
                                          return;
                                      if (error) {
                                          probe->finish("Cert check failed (" +
                                                        describeTLSFailure(error, probe->stream.native_handle()) +
                                                        ")");
                                          return;
                                      }
                                      // The pointer is borrowed from the SSL object and must not
                                      // be freed. It is read while the probe still holds the
                                      // stream.
                                      X509* leaf = SSL_get0_peer_certificate(probe->stream.native_handle());
                                      if (!leaf) {
                                          probe->finish("Certificate metadata unavailable");
                                          return;
                                      }
                                      auto summary = subjectSummary(leaf);
                                      // A certificate that yields no name has still passed
                                      // verification, so a fixed text stands in for the empty
                                      // summary.
                                      probe->finish(summary.empty() ? "Verified Certificate" : summary);
                                  }));
                          });
        // The timer is set once and not extended when the connection is up, so the limit covers
        // connecting and handshake together.
        probe->timer.expires_after(timeout);
        probe->timer.async_wait(asio::bind_executor(probe->strand, [probe](std::error_code error) {
            // Cancelling the timer in finish ends this wait with an error; only a real expiry
            // counts as a timeout.
            if (!error)
                probe->finish("Certificate check timed out");
        }));
    });
}

} // namespace sorvanite::CertificateProbe
