#pragma once

#include "tls/AsioConfig.h"

#include <asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The certificate probe: an ordinary TLS connection (TLS 1.2 at least, the system
// trust store, the host name checked) that reports the leaf certificate's subject summary or a
// status text, exactly once, on its own strand.
namespace sorvanite::CertificateProbe {

using Completion = std::function<void(std::string)>;

// A client context with TLS 1.2 as minimum, peer verification and the system's default trust
// (SSL_CERT_FILE / SSL_CERT_DIR are honoured when set). One context serves many probes.
std::shared_ptr<asio::ssl::context> makeClientContext();

// An invalid port (0) gives "Invalid port" at once on the calling thread; everything else ends in
// one of "Cert check waiting (d)", "Cert check failed (d)", "Certificate metadata unavailable",
// "Verified Certificate", "Certificate check timed out" or the leaf's subject summary, on the
// probe's strand.
void probeLeafCertificate(asio::io_context& context, std::shared_ptr<asio::ssl::context> tls, std::string host,
                          std::uint16_t port, std::chrono::milliseconds timeout, Completion completion);

// The subject summary of a certificate: its (last) common name; else its first DNS name; else its
// organisation; else no text. Invalid UTF-8 is replaced.
std::string subjectSummary(X509* certificate);

// The description of a TLS failure on `ssl`: the error's message, followed by the verification
// result when the certificate was refused ("certificate verify failed: self-signed certificate").
std::string describeTLSFailure(const std::error_code& error, SSL* ssl);

} // namespace sorvanite::CertificateProbe
