/*
 * Runs TLS checks on a small pool of Asio threads and reports one result for each. inspect()
 * answers refused input itself and posts the rest to runWorker(), which starts a raw hello
 * exchange and, on a direct path, a separate certificate probe. Each probe stores its answer in a
 * shared ProbeJoin and counts it down; the last one, or the overall timer, makes the join build
 * the result, record it and post it to the main executor. A completion has to be claimed before
 * use, which settles a race between an answer and a timeout.
 */
#include "tls/TLSInspector.h"

#include "base/OnceCompletion.h"
#include "base/TorProxy.h"
#include "base/UnicodeText.h"
#include "base/Uuid.h"
#include "tls/AsioConfig.h"
#include "tls/CertificateProbe.h"
#include "tls/ConnectionErrorMapping.h"
#include "tls/HelloExchange.h"
#include "tls/HttpProxyConnect.h"
#include "tls/ProbeConnection.h"
#include "tls/ResultBox.h"
#include "tls/ServerHelloParser.h"
#include "tls/Socks5Connect.h"
#include "tls/TorReachabilityCheck.h"

#include <asio/ssl.hpp>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace sorvanite {

// Members are destroyed in reverse order, so the context goes after the work guard that refers to
// it. The guard keeps run() from returning while no check is under way; without it the threads
// would end as soon as they found nothing to do.
struct TLSInspector::Runtime {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::shared_ptr<asio::ssl::context> tls = CertificateProbe::makeClientContext();
    std::vector<std::thread> threads;
};

namespace {

// The view carries its length, so a NUL in the middle of the text is found too, where a C string
// function would stop and see a shorter, valid-looking name.
bool hasNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// The result of a probe that got no ServerHello to read. The values go by position, so a change to
// the field order of ParsedServerHello must be matched here.
ParsedServerHello outcome(std::string tlsVersion, std::string group, std::string error)
{
    return {std::move(tlsVersion), false, "N/A", std::move(group), std::nullopt, false, false, std::move(error)};
}

// One raw probe's connection, timer, guard and completion, and its single-shot end.
struct RawProbe {
    // Members are initialised in declaration order, so the connection is set before the timer asks
    // for its strand. The `this->` matters: the bare name would be the parameter, which has been
    // moved from by then.
    RawProbe(std::shared_ptr<ProbeConnection> connection, TLSInspector::RawProbeCompletion completion)
        : connection(std::move(connection))
        , timer(this->connection->strand())
        , completion(std::move(completion))
    {
    }

    // Reached from the connection's states, the hello exchange and the timer. The first caller
    // claims the completion and the later ones return here. The connection and the timer are
    // cancelled before the answer is handed on.
    void finish(ParsedServerHello hello)
    {
        auto done = completion.claim();
        if (!done)
            return;
        connection->cancel();
        timer.cancel();
        done(std::move(hello));
    }

    std::shared_ptr<ProbeConnection> connection;
    asio::steady_timer timer;
    OnceCompletion<void(ParsedServerHello)> completion;
};

// The worker of one probe: waits, without blocking a thread, for the raw probe and the
// certificate probe, or for the overall limit, whichever comes first, then builds, records and
// delivers the one result.
struct ProbeJoin : std::enable_shared_from_this<ProbeJoin> {
    ProbeJoin(asio::io_context& context, MainExecutor& main, TLSInspector::InspectCompletion completion)
        : strand(asio::make_strand(context))
        , timer(strand)
        , main(main)
        , completion(std::move(completion))
    {
    }

    // Called once by each probe after it has stored its answer. fetch_sub returns the value before
    // the subtraction: with two probes the first sees 2 and leaves, the second sees 1 and posts
    // complete().
    void leave()
    {
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
            asio::post(strand, [self = shared_from_this()] { self->complete(); });
    }

    // Runs on the strand, from the last leave() or from the overall timer. When both happen, the
    // second finds the completion claimed and returns, so nothing is recorded twice.
    void complete()
    {
        auto done = completion.claim();
        if (!done)
            return;
        timer.cancel();
        auto hello = rawResult.value().value_or(
            outcome("Timeout", "Timeout", "TLS handshake probe timed out"));
        // A preset text means that no certificate probe was started, so its empty box must not be
        // read as an unverified certificate.
        std::string certSummary = certificateUnprobed ? *certificateUnprobed
                                                      : certificateResult.value().value_or("Certificate unverified");
        auto result = TLSInspectionResult::make(std::chrono::system_clock::now(), host, port, hello,
                                                std::move(certSummary), viaTor);
        if (auditStore)
            auditStore->record(result);
        main.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }

    ProbeConnection::Strand strand;
    asio::steady_timer timer;
    MainExecutor& main;
    // Probes that have not reported yet. Atomic because the probes may finish on different
    // threads, outside this strand.
    std::atomic<int> pending{0};
    ResultBox<ParsedServerHello> rawResult;
    ResultBox<std::string> certificateResult;
    std::string host;
    std::uint16_t port = 0;
    bool viaTor = false;
    // The summary when the path leaves no direct certificate probe.
    std::optional<std::string> certificateUnprobed;
    std::shared_ptr<TLSInspectionAuditStore> auditStore;
    OnceCompletion<void(TLSInspectionResult)> completion;
};

} // namespace

TLSInspector::TLSInspector(MainExecutor& main)
    : TLSInspector(main, Options{})
{
}

TLSInspector::TLSInspector(MainExecutor& main, Options options)
    : m_main(main)
    , m_options(std::move(options))
    , m_runtime(std::make_unique<Runtime>())
{
    // probeRawKeyExchange() calls the factory without a check, and calling an empty std::function
    // throws.
    if (!m_options.clientHelloFactory)
        m_options.clientHelloFactory = [](std::string_view host) { return buildHxClientHello(host); };
    // A thread count of 0 becomes 1; with no thread the posted checks would never run or complete.
    unsigned count = std::max(1u, m_options.threadCount);
    for (unsigned i = 0; i < count; ++i)
        m_runtime->threads.emplace_back([runtime = m_runtime.get()] { runtime->context.run(); });
}

TLSInspector::~TLSInspector()
{
    // stop() makes run() return without waiting for the checks in flight, and the joins let a
    // handler that is already running finish while the members still exist. A std::thread
    // destroyed unjoined would end the process. The inspector must not be destroyed on one of
    // these threads, since a thread cannot join itself.
    m_runtime->work.reset();
    m_runtime->context.stop();
    for (auto& thread : m_runtime->threads)
        thread.join();
}


// The private keys are gone once generateKeyShares() returns, so this hello can draw a ServerHello
// but cannot lead to a finished handshake.
std::expected<Bytes, TLSInspectorError> TLSInspector::buildHxClientHello(std::string_view host)
{
    auto shares = generateKeyShares();
    if (!shares)
        return std::unexpected(shares.error());
    return ClientHelloBuilder::build(host, *shares);
}

std::optional<ParsedServerHello> TLSInspector::parseServerHello(ByteView received)
{
    return ServerHelloParser::parse(received);
}

void TLSInspector::inspect(std::string_view host, std::uint16_t port, bool useTorSOCKS5, std::string_view torHost,
                           std::uint16_t torPort, std::shared_ptr<TLSInspectionAuditStore> auditStore,
                           InspectCompletion completion)
{
    // A blank proxy host is the local Tor client, as everywhere else the Tor setting is used.
    inspect(host, port,
            useTorSOCKS5 ? NetworkPath::socks5(TorProxy::proxyHost(torHost), torPort) : NetworkPath::direct(),
            std::move(auditStore), std::move(completion));
}

// Validates before any work is queued. A refused check still yields a full result, recorded and
// delivered like a probed one, with the trimmed host in it.
void TLSInspector::inspect(std::string_view host, std::uint16_t port, const NetworkPath& path,
                           std::shared_ptr<TLSInspectionAuditStore> auditStore, InspectCompletion completion)
{
    using Kind = NetworkPath::Kind;
    std::string trimmedHost = UnicodeText::trimmed(host);
    bool viaTor = path.kind() == Kind::socks5;
    bool viaProxy = path.kind() == Kind::socks5 || path.kind() == Kind::httpProxy;
    // Only a path with a proxy can fail this: SOCKS5 with proxy port 0 is refused, while a direct
    // or blocked path passes whatever its proxy fields hold.
    bool proxyValid = !viaProxy || (!path.proxyHost().empty() && !hasNul(path.proxyHost()) && path.proxyPort() != 0);
    bool hostValid = !trimmedHost.empty() && !hasNul(trimmedHost) && port != 0;
    std::optional<std::string> refusal;
    // The order decides which text is shown. A blocked path comes first, so a blank host on it
    // reports the block, and a bad proxy is named before a bad target.
    if (path.kind() == Kind::blocked)
        refusal = std::string(blockedProbeText);
    else if (!proxyValid)
        refusal = viaTor ? "Invalid Tor SOCKS5 host or port" : "Invalid HTTP proxy host or port";
    else if (!hostValid)
        refusal = "Invalid host or port";
    if (refusal) {
        bool blocked = path.kind() == Kind::blocked;
        TLSInspectionResult result{Uuid::randomOrNil(),
                                   std::chrono::system_clock::now(),
                                   trimmedHost,
                                   port,
                                   "Unknown",
                                   "N/A",
                                   blocked ? "Blocked" : "Invalid",
                                   std::nullopt,
                                   false,
                                   false,
                                   blocked ? "Not probed" : "Invalid host/port",
                                   false,
                                   viaTor,
                                   std::move(refusal)};
        // This call is made on the caller's thread, the one in complete() on a runtime thread, so
        // a store shared between checks can be entered from both.
        if (auditStore)
            auditStore->record(result);
        m_main.post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
        return;
    }
    // The path is copied because the caller's reference may end before the worker runs. `this`
    // stays valid for the handler, as the destructor joins the threads before the members go.
    asio::post(m_runtime->context, [this, trimmedHost = std::move(trimmedHost), port, path,
                                    auditStore = std::move(auditStore), completion = std::move(completion)]() mutable {
        runWorker(std::move(trimmedHost), port, std::move(path), std::move(auditStore), std::move(completion));
    });
}

void TLSInspector::runWorker(std::string host, std::uint16_t port, NetworkPath path,
                             std::shared_ptr<TLSInspectionAuditStore> auditStore, InspectCompletion completion)
{
    auto join = std::make_shared<ProbeJoin>(m_runtime->context, m_main, std::move(completion));
    join->host = host;
    join->port = port;
    join->viaTor = path.kind() == NetworkPath::Kind::socks5;
    if (join->viaTor)
        join->certificateUnprobed = "Tor SOCKS5 (remote DNS)";
    else if (path.kind() == NetworkPath::Kind::httpProxy)
        join->certificateUnprobed = std::string(httpProxyCertificateText);
    join->auditStore = std::move(auditStore);
    bool probeCertificate = !join->certificateUnprobed;
    // The full count is set before either probe starts. The raw probe may fail inside its own
    // call, for instance when the hello cannot be built; counting up probe by probe would then
    // reach zero and complete the join before the certificate probe began.
    join->pending.store(probeCertificate ? 2 : 1);

    // The timer is armed on the strand because complete() cancels it there. A cancelled wait
    // reports an error, so only a real expiry ends the join.
    asio::dispatch(join->strand, [join, timeout = m_options.timeouts.overall] {
        join->timer.expires_after(timeout);
        join->timer.async_wait([join](std::error_code error) {
            if (!error)
                join->complete();
        });
    });

    probeRawKeyExchange(host, port, path, [join](ParsedServerHello hello) {
        join->rawResult.store(std::move(hello));
        join->leave();
    });
    if (probeCertificate) {
        probeLeafCertificate(host, port, [join](std::string text) {
            join->certificateResult.store(std::move(text));
            join->leave();
        });
    }
}

void TLSInspector::probeRawKeyExchange(std::string host, std::uint16_t port, bool useTorSOCKS5, std::string torHost,
                                       std::uint16_t torPort, RawProbeCompletion completion)
{
    probeRawKeyExchange(std::move(host), port,
                        useTorSOCKS5 ? NetworkPath::socks5(torHost, torPort) : NetworkPath::direct(),
                        std::move(completion));
}

void TLSInspector::probeRawKeyExchange(std::string host, std::uint16_t port, const NetworkPath& path,
                                       RawProbeCompletion completion)
{
    using Kind = NetworkPath::Kind;
    if (path.kind() == Kind::blocked) {
        completion(ParsedServerHello::failed(std::string(blockedProbeText)));
        return;
    }
    // Built before the connection, so a key or host name error is reported without opening one.
    auto hello = m_options.clientHelloFactory(host);
    if (!hello) {
        completion(outcome("Error", "ClientHello build error", hello.error().description));
        return;
    }
    bool viaSocks = path.kind() == Kind::socks5;
    bool viaHttpProxy = path.kind() == Kind::httpProxy;
    std::string endpointHost = viaSocks || viaHttpProxy ? path.proxyHost() : host;
    std::uint16_t endpointPort = viaSocks || viaHttpProxy ? path.proxyPort() : port;
    if (endpointHost.empty() || endpointPort == 0) {
        completion(ParsedServerHello::failed(viaSocks       ? "Invalid Tor SOCKS5 host or port"
                                             : viaHttpProxy ? "Invalid HTTP proxy host or port"
                                                            : "Invalid target port"));
        return;
    }

    // The connection's label names it in diagnostics; without one no probe starts.
    auto label = Uuid::tryRandom();
    if (!label) {
        completion(outcome("Error", "Random source error", std::string(Uuid::randomFailureText)));
        return;
    }
    auto connection = ProbeConnection::create(m_runtime->context, "com.sorvanite.hxprobe." + label->string());
    auto probe = std::make_shared<RawProbe>(connection, std::move(completion));
    ProbeFinish finish = [probe](ParsedServerHello outcome) { probe->finish(std::move(outcome)); };

    connection->start(std::move(endpointHost), endpointPort,
                      [connection, finish, path, viaSocks, viaHttpProxy, host = std::move(host), port,
                       hello = std::move(*hello)](ProbeConnection::State state, std::error_code error) mutable {
                          switch (state) {
                          // A waiting connection counts as unreachable and ends the probe at once,
                          // rather than using up the time limit.
                          case ProbeConnection::State::waiting:
                              finish(outcome("Unavailable",
                                             viaSocks       ? "Tor SOCKS5 unreachable"
                                             : viaHttpProxy ? "HTTP proxy unreachable"
                                                            : "Connection waiting",
                                             ConnectionErrorMapping::describe(error)));
                              return;
                          case ProbeConnection::State::failed:
                              finish(outcome("Failed", "Connection failed", ConnectionErrorMapping::describe(error)));
                              return;
                          // This branch moves the host and the hello out of the handler, so it can
                          // serve a single ready call.
                          case ProbeConnection::State::ready:
                              if (viaSocks) {
                                  Socks5Connect::performSOCKS5AndProbe(connection, std::move(host), port,
                                                                       std::move(hello), finish);
                              } else if (viaHttpProxy) {
                                  // A null password pointer is replaced by this empty one. Both
                                  // operands are const lvalues of one type, so the choice itself
                                  // copies no secret.
                                  static const SecureBytes noPassword;
                                  const SecureBytes* password = path.proxyPassword();
                                  HttpProxyConnect::performCONNECTAndProbe(connection, std::move(host), port,
                                                                           path.proxyUserName(),
                                                                           password ? *password : noPassword,
                                                                           std::move(hello), finish);
                              } else {
                                  HelloExchange::sendHelloAndReadServerHello(connection, std::move(hello), finish);
                              }
                              return;
                          }
                      });

    // Armed on the connection's strand, where the timer lives. If the probe has already ended by
    // then, the later expiry finds the completion claimed and changes nothing.
    asio::dispatch(connection->strand(), [probe, timeout = m_options.timeouts.rawProbe] {
        probe->timer.expires_after(timeout);
        probe->timer.async_wait([probe](std::error_code error) {
            if (!error)
                probe->finish(outcome("Timeout", "Timed out", "Hx TLS probe timed out after 6s"));
        });
    });
}

// Takes no path, so the caller must decide whether a direct connection is allowed; runWorker()
// leaves it out for proxies. The probes share one client TLS context.
void TLSInspector::probeLeafCertificate(std::string host, std::uint16_t port, CertificateCompletion completion)
{
    CertificateProbe::probeLeafCertificate(m_runtime->context, m_runtime->tls, std::move(host), port,
                                           m_options.timeouts.certificateProbe, std::move(completion));
}

void TLSInspector::checkTorSOCKS5Reachable(std::string host, std::uint16_t port,
                                           std::move_only_function<void(bool)> completion)
{
    TorReachabilityCheck::check(m_runtime->context, m_main, std::move(host), port, m_options.timeouts.torReachability,
                                std::move(completion));
}

} // namespace sorvanite
