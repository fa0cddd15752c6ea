#pragma once

#include "base/Bytes.h"
#include "base/MainExecutor.h"
#include "base/NetworkPath.h"
#include "tls/ClientHelloBuilder.h"
#include "tls/ParsedServerHello.h"
#include "tls/TLSInspectionAuditStore.h"
#include "tls/TLSInspectionResult.h"
#include "tls/TLSInspectorError.h"
#include "tls/TLSNames.h"
#include "tls/TLSProbeTimeouts.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace asio {
class io_context;
namespace ssl {
class context;
}
} // namespace asio

namespace sorvanite {

// The TLS inspector. The pure operations (building the
// ClientHello, parsing the answer, naming code points) are static. The network checks need a
// place to run: an inspector object owns one Asio io_context with a few threads, on which every
// connection gets its own strand and timers, so no thread is ever blocked while a check waits;
// results for the screens arrive through the MainExecutor.
//
// Destroying the inspector stops its threads; checks still in flight are dropped without a
// completion (the browser engine keeps its one inspector for the whole process). The executor
// must outlive the inspector.
class TLSInspector {
public:
    using ClientHelloFactory = std::function<std::expected<Bytes, TLSInspectorError>(std::string_view host)>;
    using InspectCompletion = std::move_only_function<void(TLSInspectionResult)>;
    using RawProbeCompletion = std::function<void(ParsedServerHello)>;
    using CertificateCompletion = std::function<void(std::string)>;

    struct Options {
        TLSProbeTimeouts timeouts{};
        unsigned threadCount = 2;
        // Builds the hello for each probe; tests replace it to force a failure.
        ClientHelloFactory clientHelloFactory{};
    };

    explicit TLSInspector(MainExecutor& main);
    TLSInspector(MainExecutor& main, Options options);
    ~TLSInspector();
    TLSInspector(const TLSInspector&) = delete;
    TLSInspector& operator=(const TLSInspector&) = delete;

    // One TLS record with a TLS 1.3 ClientHello; fresh ML-KEM-768 and X25519 keys and
    // fresh randomness on every call. Errors: the crypto layer's (domain "CryptoError"), the two
    // random-source texts, or code 10 "Hostname exceeds maximum 255 bytes for TLS SNI".
    static std::expected<Bytes, TLSInspectorError> buildHxClientHello(std::string_view host);
    // Fresh ML-KEM-768 and X25519 key pairs; only the public halves leave.
    static std::expected<ClientHelloBuilder::KeyShares, TLSInspectorError> generateKeyShares();

    // The parser and the group names.
    static std::optional<ParsedServerHello> parseServerHello(ByteView received);
    static TLSNames::NamedGroupInfo namedGroupInfo(std::uint16_t code) { return TLSNames::namedGroup(code); }

    // Probes host:port (directly, or through the SOCKS5 proxy at torHost:torPort with
    // the name resolved by the proxy; a blank torHost is 127.0.0.1, as TorProxy::proxyHost reads
    // it everywhere), records the result in `auditStore` when one is given, and
    // then runs `completion` exactly once through the main executor. Returns at once.
    void inspect(std::string_view host, std::uint16_t port, bool useTorSOCKS5, std::string_view torHost,
                 std::uint16_t torPort, std::shared_ptr<TLSInspectionAuditStore> auditStore,
                 InspectCompletion completion);
    // The same along `path`: directly, through a SOCKS5 proxy (as with Tor above), or through an
    // HTTP proxy with an HTTP CONNECT and its Basic credential before the ClientHello. Through a
    // proxy the certificate probe, which would connect directly, is not run. A blocked path
    // opens no connection: the result says so (blockedProbeText) and is recorded like any other.
    void inspect(std::string_view host, std::uint16_t port, const NetworkPath& path,
                 std::shared_ptr<TLSInspectionAuditStore> auditStore, InspectCompletion completion);

    // The error of a probe that the path did not allow.
    static constexpr std::string_view blockedProbeText =
        "Probe blocked: the kill switch stops traffic while the tunnel is not protecting it";
    // The certificate summary of a probe through the HTTP proxy.
    static constexpr std::string_view httpProxyCertificateText = "HTTP CONNECT proxy (certificate not checked)";

    // True when a TCP connection to host:port (9050 for port 0; the host read as
    // TorProxy::proxyHost reads it) opens within the limit; the answer arrives through the main
    // executor, exactly once.
    void checkTorSOCKS5Reachable(std::string host, std::uint16_t port, std::move_only_function<void(bool)> completion);

    // The raw key-exchange probe alone (for the benchmark and tests): `completion`
    // runs exactly once, on the probe connection's strand (or at once when nothing can start).
    void probeRawKeyExchange(std::string host, std::uint16_t port, bool useTorSOCKS5, std::string torHost,
                             std::uint16_t torPort, RawProbeCompletion completion);
    // The same along `path` (not blocked).
    void probeRawKeyExchange(std::string host, std::uint16_t port, const NetworkPath& path,
                             RawProbeCompletion completion);
    // The certificate probe alone: `completion` runs exactly once on its strand, or at
    // once on the calling thread for port 0.
    void probeLeafCertificate(std::string host, std::uint16_t port, CertificateCompletion completion);

    const TLSProbeTimeouts& timeouts() const { return m_options.timeouts; }

private:
    struct Runtime;

    void runWorker(std::string host, std::uint16_t port, NetworkPath path,
                   std::shared_ptr<TLSInspectionAuditStore> auditStore, InspectCompletion completion);

    MainExecutor& m_main;
    Options m_options;
    std::unique_ptr<Runtime> m_runtime;
};

} // namespace sorvanite
