/*
 * Starts and stops the browser tunnel and reports on its state. A start first stops whatever runs,
 * brings up the built-in relay if that is wanted and then the proxy, and publishes them through
 * storeRunning() once all of it works. A probe's outcome is recorded together with its endpoint,
 * and currentStatus() shows it for that endpoint alone. m_lock guards the proxy and relay
 * pointers, the active profile and the probe results; stopping and slow calls happen on pointers
 * taken out under it. The profile and WireGuard text helpers at the end use no shared state.
 */
#include "tunnel/QuantumVPNManager.h"

#include "base/HttpClient.h"
#include "base/JsonReader.h"
#include "base/UnicodeText.h"
#include "tunnel/RelayCommand.h"
#include "tunnel/RelayProbe.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <algorithm>
#include <openssl/crypto.h>

namespace sorvanite {
namespace {

// The text is shown in the status and is also the key that ties a probe result to a profile, so
// both sides must build it here.
std::string endpointOf(const ZaraderUzazirProfile& profile)
{
    return profile.host + ":" + std::to_string(profile.port);
}

// Cuts to whole milliseconds but never reports less than 1: 2,999,999 ns gives 2, and 400,000 ns
// gives 1 instead of 0.
int wholeMilliseconds(std::chrono::steady_clock::duration elapsed)
{
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return nanoseconds >= 1'000'000 ? static_cast<int>(nanoseconds / 1'000'000) : 1;
}

// The counters are unsigned, so a plain subtraction would wrap if the later value were smaller, as
// when another proxy, counting from 0, has taken over in between. With before 500, after 200 and
// fallback 120 the result is 120.
std::uint64_t delta(std::uint64_t before, std::uint64_t after, std::uint64_t fallback)
{
    return after >= before ? after - before : fallback;
}

} // namespace

QuantumVPNManager::QuantumVPNManager()
    : QuantumVPNManager(Options{})
{
}

// The thread count is read from m_options because the parameter has been moved from by then, so
// m_options has to be declared ahead of m_runtime.
QuantumVPNManager::QuantumVPNManager(Options options)
    : m_options(std::move(options))
    , m_runtime(std::make_unique<TunnelRuntime>(m_options.threadCount))
{
}

QuantumVPNManager::~QuantumVPNManager()
{
    // The proxy and the relay hold references to the runtime, so they are stopped before it goes.
    stopBrowserTunnel();
    // Joins the tunnel's threads while the state that their callbacks (probes) touch still exists.
    m_runtime.reset();
}

void QuantumVPNManager::storeRunning(std::shared_ptr<QuantumLocalTestRelay> relay,
                                     std::shared_ptr<QuantumLoopbackProxy> proxy, const ZaraderUzazirProfile& profile)
{
    // One lock for all fields, so no reader sees the new proxy with the old profile. A null relay
    // marks a tunnel to a relay outside this process. The probe result is cleared, so a new tunnel
    // starts out unverified even when its endpoint was probed before.
    std::lock_guard lock(m_lock);
    m_builtInLocalRelay = std::move(relay);
    m_loopbackProxy = std::move(proxy);
    m_activeProfile = profile;
    m_verifiedEndpoint = endpointOf(profile);
    m_relayVerified = false;
    m_relayRTTMs.reset();
    m_lastRelayError.reset();
}

TunnelResult<std::pair<ZaraderUzazirProfile, std::uint16_t>> QuantumVPNManager::startBuiltInLocalZaraderUzazir()
{
    stopBrowserTunnel();
    // The relay comes up before the proxy because its port is known only after it listens, and the
    // proxy keeps the profile it is created with.
    auto relay = QuantumLocalTestRelay::create(*m_runtime, std::string(builtInRelayName), m_options.timeouts);
    if (!relay)
        return std::unexpected(relay.error());
    auto profile = (*relay)->start();
    if (!profile) {
        (*relay)->stop();
        return std::unexpected(profile.error());
    }
    // Takes the profile that start() returned; the relay's own profile() still carries the
    // placeholder port. The introductions let this relay recognise the proxy's sessions as its own
    // clients.
    auto proxy = QuantumLoopbackProxy::create(*m_runtime, *profile, true, m_options.timeouts, (*relay)->introductions());
    if (!proxy) {
        (*relay)->stop();
        return std::unexpected(proxy.error());
    }
    auto port = (*proxy)->start();
    // Nothing has been stored yet, so stopBrowserTunnel() could not find these two; each failure
    // stops by hand what was started so far.
    if (!port) {
        (*proxy)->stop();
        (*relay)->stop();
        return std::unexpected(port.error());
    }
    storeRunning(*relay, *proxy, *profile);
    return std::pair{*profile, *port};
}

TunnelResult<std::uint16_t> QuantumVPNManager::startBrowserTunnel(const ZaraderUzazirProfile& profile)
{
    stopBrowserTunnel();
    auto proxy = QuantumLoopbackProxy::create(*m_runtime, profile, false, m_options.timeouts);
    if (!proxy)
        return std::unexpected(proxy.error());
    auto port = (*proxy)->start();
    if (!port) {
        (*proxy)->stop();
        return std::unexpected(port.error());
    }
    // The null relay makes isUsingBuiltInLocalRelay() false and keeps later probes from
    // introducing their packets.
    storeRunning(nullptr, *proxy, profile);
    return *port;
}

void QuantumVPNManager::stopBrowserTunnel()
{
    std::shared_ptr<QuantumLoopbackProxy> proxy;
    std::shared_ptr<QuantumLocalTestRelay> relay;
    {
        // The pointers are moved out under the lock and stopped after it, so closing many sessions
        // does not hold up other callers. A second call finds both null and does nothing more.
        std::lock_guard lock(m_lock);
        proxy = std::move(m_loopbackProxy);
        relay = std::move(m_builtInLocalRelay);
        m_loopbackProxy.reset();
        m_builtInLocalRelay.reset();
        m_activeProfile.reset();
        m_relayVerified = false;
        m_relayRTTMs.reset();
        m_lastRelayError.reset();
    }
    // The proxy stops first, so it opens no new tunnels to a relay that is already going down.
    if (proxy)
        proxy->stop();
    if (relay)
        relay->stop();
}

std::optional<ProxyConfiguration> QuantumVPNManager::activeBrowserProxyConfiguration() const
{
    // The copied pointer keeps the proxy alive if another thread stops the tunnel meanwhile; a
    // proxy stopped in between has no port and yields no configuration.
    std::shared_ptr<QuantumLoopbackProxy> proxy;
    {
        std::lock_guard lock(m_lock);
        proxy = m_loopbackProxy;
    }
    return proxy ? proxy->proxyConfiguration() : std::nullopt;
}

bool QuantumVPNManager::isUsingBuiltInLocalRelay() const
{
    std::lock_guard lock(m_lock);
    return m_builtInLocalRelay != nullptr;
}

std::optional<ZaraderUzazirProfile> QuantumVPNManager::activeTunnelProfile() const
{
    std::lock_guard lock(m_lock);
    return m_activeProfile;
}

std::vector<std::string> QuantumVPNManager::detectActiveUTunInterfaces() const
{
    return TunnelInterfaces::routableTunnelNames(m_options.interfaceAddresses());
}

QuantumVPNStatus QuantumVPNManager::currentStatus(QuantumVPNMode mode,
                                                  const std::optional<ZaraderUzazirProfile>& profile) const
{
    QuantumVPNStatus status;
    status.activeSystemUTunInterfaces = detectActiveUTunInterfaces();
    // Judged by the profile the caller passes, not by the active one; a text of blanks counts as
    // none.
    status.wireGuardConfigInstalled = profile && profile->wgConfigText && !UnicodeText::isBlank(*profile->wgConfigText);
    {
        // port() takes the proxy's lock while this one is held, so the order is manager first,
        // then proxy. Code that holds the proxy's lock must not call into the manager.
        std::lock_guard lock(m_lock);
        if (m_loopbackProxy)
            status.browserTunnelPort = m_loopbackProxy->port();
        // The profile of a running tunnel takes precedence over the caller's, which counts only
        // when nothing runs.
        const auto& inForce = m_activeProfile ? m_activeProfile : profile;
        if (inForce) {
            status.pinnedEndpoint = endpointOf(*inForce);
            // A probe of another endpoint says nothing about this one, so the relay fields then
            // keep their initial values.
            if (m_verifiedEndpoint == status.pinnedEndpoint) {
                status.relayVerified = m_relayVerified;
                status.relayRTTMs = m_relayRTTMs;
                status.lastRelayError = m_lastRelayError;
            }
        }
    }
    bool hasPort = status.browserTunnelPort.has_value();
    bool hasInterface = !status.activeSystemUTunInterfaces.empty();
    // A bound proxy port or a listed interface decides here. The outcome of a relay probe plays no
    // part and shows only in the relay fields and the summary. In dualHybrid either of the two is
    // enough.
    switch (mode) {
    case QuantumVPNMode::off:
        status.isProtected = false;
        break;
    case QuantumVPNMode::wireGuardRosenpass:
        status.isProtected = hasInterface;
        break;
    case QuantumVPNMode::quantumBrowserTunnel:
        status.isProtected = hasPort;
        break;
    case QuantumVPNMode::dualHybrid:
        status.isProtected = hasPort || hasInterface;
        break;
    }

    std::string interfaces;
    for (const auto& name : status.activeSystemUTunInterfaces)
        interfaces += (interfaces.empty() ? "" : ", ") + name;
    std::string tunnel = "ML-KEM Tunnel: off";
    if (hasPort) {
        tunnel = "ML-KEM Tunnel: 127.0.0.1:" + std::to_string(*status.browserTunnelPort);
        if (status.relayVerified && status.relayRTTMs)
            tunnel += " (Relay verified " + std::to_string(*status.relayRTTMs) + " ms)";
        else if (status.lastRelayError)
            tunnel += " (Relay error: " + *status.lastRelayError + ")";
    }
    status.detailSummary = "Mode: " + std::string(shortLabel(mode)) + " | VPN utun: " +
                           (interfaces.empty() ? std::string("none") : interfaces) + " | " + tunnel;
    status.browserTunnelRunning = hasPort;
    status.rosenpassRunning = false;
    return status;
}

bool QuantumVPNManager::isKillSwitchSatisfied(QuantumVPNMode mode, bool killSwitchEnabled,
                                              const std::optional<ZaraderUzazirProfile>& profile) const
{
    // With the switch off the status is not even gathered. With it on, mode off is never
    // satisfied, since that mode is never protected.
    return !killSwitchEnabled || currentStatus(mode, profile).isProtected;
}

void QuantumVPNManager::recordRelayProbeSuccess(const std::string& endpoint, int rttMs)
{
    // Both recorders write all four fields, so a success leaves no old error behind and a failure
    // leaves no old round-trip time.
    std::lock_guard lock(m_lock);
    m_verifiedEndpoint = endpoint;
    m_relayVerified = true;
    m_relayRTTMs = rttMs;
    m_lastRelayError.reset();
}

void QuantumVPNManager::recordRelayProbeFailure(const std::string& endpoint, const std::string& message)
{
    std::lock_guard lock(m_lock);
    m_verifiedEndpoint = endpoint;
    m_relayVerified = false;
    m_relayRTTMs.reset();
    m_lastRelayError = message;
}

void QuantumVPNManager::probeRelayHandshake(const ZaraderUzazirProfile& profile, std::chrono::milliseconds timeout,
                                            std::function<void(TunnelResult<int>)> completion)
{
    auto client = ZaraderUzazirCrypto::clientInitiate(profile);
    if (!client) {
        // On this path and the next, completion runs before the function returns, so a caller must
        // not hold a lock that its completion needs. The recorded probe result stays as it was.
        completion(std::unexpected(client.error()));
        return;
    }
    auto ping = ZaraderUzazirCrypto::sealFrame(asBytes(RelayCommand::pingCommand), client->keys.clientToServerKey.view(),
                                               0, true);
    if (!ping) {
        completion(std::unexpected(ping.error()));
        return;
    }
    // A probe of the built-in relay that runs is the relay's own client: its packet is introduced
    // there until the probe has its answer.
    auto introduction = std::make_shared<RelayIntroductions::Ticket>();
    {
        std::lock_guard lock(m_lock);
        // The whole profile must match, not just the endpoint. For another relay the ticket stays
        // empty, and the callback releases it all the same.
        if (m_builtInLocalRelay && m_activeProfile && *m_activeProfile == profile)
            *introduction = m_builtInLocalRelay->introductions()->introduce(client->handshakePacket);
    }
    // Moved only now, because introduce() above still reads the packet. The handshake and the
    // sealed ping go out as one payload.
    Bytes payload = std::move(client->handshakePacket);
    payload.insert(payload.end(), ping->begin(), ping->end());
    std::string endpoint = endpointOf(profile);
    auto started = std::chrono::steady_clock::now();
    // The callback holds a plain this, which stays valid because the destructor joins the
    // runtime's threads before the members go. It opens the reply side with the server-to-client
    // key, while the ping was sealed with the other one.
    RelayProbe::exchange(
        m_runtime->context(), profile.host, profile.port, std::move(payload), std::move(client->keys.serverToClientKey),
        timeout, [this, endpoint, started, introduction, completion = std::move(completion)](TunnelResult<Bytes> reply) {
            introduction->release();
            if (!reply) {
                recordRelayProbeFailure(endpoint, reply.error().description());
                completion(std::unexpected(reply.error()));
                return;
            }
            std::string text = RelayCommand::replyText(*reply);
            if (text != "PONG") {
                auto failure = QuantumVPNError::handshakeFailed("Unexpected relay PING response '" + text + "'");
                recordRelayProbeFailure(endpoint, failure.errorDescription());
                completion(std::unexpected(failure));
                return;
            }
            int rtt = wholeMilliseconds(std::chrono::steady_clock::now() - started);
            // Recorded before completion runs, so a completion that asks for currentStatus()
            // already sees the result; no lock is held during that call.
            recordRelayProbeSuccess(endpoint, rtt);
            completion(rtt);
        });
}

ZaraderUzazirTelemetry QuantumVPNManager::liveTelemetry() const
{
    std::shared_ptr<QuantumLoopbackProxy> proxy;
    {
        std::lock_guard lock(m_lock);
        proxy = m_loopbackProxy;
    }
    return proxy ? proxy->telemetrySnapshot() : ZaraderUzazirTelemetry::idle();
}

TunnelResult<LiveHTTPSCheck> QuantumVPNManager::verifyLiveHTTPSThroughActiveTunnel(const std::string& testURL,
                                                                                   std::chrono::milliseconds timeout)
{
    auto configuration = activeBrowserProxyConfiguration();
    if (!configuration)
        return std::unexpected(
            QuantumVPNError::proxyStartFailed("In-Browser Quantum Tunnel is not running. Start the tunnel first."));
    // The proxy's totals are read before and after the request, so the deltas also include what
    // other connections carried in the meantime.
    auto before = liveTelemetry();
    HttpRequest request;
    request.url = testURL;
    request.proxy = configuration->proxyURL();
    request.proxyUserName = configuration->userName;
    request.proxyPassword = configuration->passwordText();
    request.connectTimeout = timeout;
    // Rounded up to whole seconds and at least one: 1500 ms gives 2 s, and 0 ms gives 1 s.
    request.idleTimeout = std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(timeout));
    // The whole check, however steadily a page trickles in.
    request.totalTimeout = timeout;
    request.maximumRedirects = 0;
    auto started = std::chrono::steady_clock::now();
    auto response = HttpClient::send(request);
    // Wiped before the result is looked at, so the failure path is covered as well.
    OPENSSL_cleanse(request.proxyPassword.data(), request.proxyPassword.size());
    if (!response)
        return std::unexpected(response.error());
    int latency = wholeMilliseconds(std::chrono::steady_clock::now() - started);
    // Any positive status passes, a 404 too: the check asks whether an answer came through the
    // tunnel, not whether the page exists.
    if (response->status <= 0)
        return std::unexpected(QuantumVPNError::handshakeFailed("Non-HTTP response received through Quantum Tunnel."));
    auto after = liveTelemetry();
    LiveHTTPSCheck check{response->status, latency,
                         delta(before.bytesEncryptedTX, after.bytesEncryptedTX, response->body.size()),
                         delta(before.bytesDecryptedRX, after.bytesDecryptedRX, response->body.size())};
    // Both directions must have moved bytes. If a counter went backwards, the body size stands in
    // for the delta, so an empty body then fails the check.
    if (check.bytesTXDelta == 0 || check.bytesRXDelta == 0)
        return std::unexpected(QuantumVPNError::handshakeFailed("HTTPS response returned (" +
                                                                std::to_string(response->status) +
                                                                ") without traversing HxTPv1 frames."));
    return check;
}

TunnelResult<ZaraderUzazirProfile> QuantumVPNManager::parseProfile(std::string_view json)
{
    std::string trimmed = UnicodeText::trimmed(json);
    if (trimmed.empty())
        return std::unexpected(QuantumVPNError::invalidProfile("Profile JSON is empty."));
    ZaraderUzazirProfile profile;
    try {
        // Parsing and decoding share one try block, so malformed JSON and a JsonDecodingError from
        // the profile's fields both come back as invalidProfile.
        profile = ZaraderUzazirProfile::fromJson(JsonReader::parseOrThrow(trimmed));
    } catch (const JsonDecodingError& error) {
        // The decoder's message says what is wrong, not that it was a tunnel profile.
        return std::unexpected(QuantumVPNError::invalidProfile(error.what()));
    }
    // A profile that decodes well can still fail its pin check; that error is returned unchanged.
    if (auto pinned = profile.validatePin(); !pinned)
        return std::unexpected(pinned.error());
    return profile;
}

std::optional<std::string> QuantumVPNManager::extractWireGuardEndpoint(std::string_view configuration)
{
    while (!configuration.empty()) {
        // Without a further line break, end is npos: the rest is taken as the last line and the
        // remaining text becomes empty, which ends the loop.
        auto end = configuration.find('\n');
        std::string line = UnicodeText::trimmed(configuration.substr(0, end));
        configuration = end == std::string_view::npos ? std::string_view() : configuration.substr(end + 1);
        if (line.empty() || line.starts_with("#"))
            continue;
        auto equals = line.find('=');
        // Skips lines without "=", without a key ("= x") or without a value ("Endpoint =", where
        // the sign is the last character after trimming).
        if (equals == std::string::npos || equals == 0 || equals + 1 == line.size())
            continue;
        std::string key = UnicodeText::lowercased(UnicodeText::trimmed(std::string_view(line).substr(0, equals)));
        // The split is at the first "=", so "Endpoint = relay:51820" gives "relay:51820", and any
        // later "=" stays in the value. With several peers the first endpoint wins.
        if (key == "endpoint")
            return UnicodeText::trimmed(std::string_view(line).substr(equals + 1));
    }
    return std::nullopt;
}

bool QuantumVPNManager::isWireGuardConfProbablyConfigured(std::string_view configuration)
{
    // Only looks for the three words anywhere in the text, in any order and regardless of case;
    // keys and values are not parsed.
    std::string lower = UnicodeText::lowercased(configuration);
    return lower.find("[interface]") != std::string::npos && lower.find("[peer]") != std::string::npos &&
           lower.find("publickey") != std::string::npos;
}

} // namespace sorvanite
