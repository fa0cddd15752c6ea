/*
 * Accepts browser connections on a loopback port and gives each a session that carries it to the
 * pinned relay. create() settles what stays fixed (relay keys, token, credential); start() then
 * opens the listener, which judges request heads by the credential before
 * acceptBrowserConnection() takes a connection over. Sessions report back through the callbacks of
 * sessionEvents(), which update the counters, the texts and the session list under m_lock, and
 * telemetrySnapshot() reads them under the same lock.
 */
#include "tunnel/QuantumLoopbackProxy.h"

#include "base/Base64.h"
#include "crypto/SecureRandom.h"

#include <algorithm>
#include <openssl/crypto.h>

namespace sorvanite {

TunnelResult<std::shared_ptr<QuantumLoopbackProxy>> QuantumLoopbackProxy::create(TunnelRuntime& runtime,
                                                                                 ZaraderUzazirProfile profile,
                                                                                 bool isLocalLoopbackRelay,
                                                                                 TunnelTimeouts timeouts,
                                                                                 std::shared_ptr<RelayIntroductions> relayIntroductions)
{
    auto pinned = profile.validatePin();
    if (!pinned)
        return std::unexpected(pinned.error());
    // 24 is a multiple of 3, so the Base64 text is 24 / 3 * 4 = 32 characters with no padding.
    auto random = SecureRandom::secureBytes(24);
    if (!random)
        return std::unexpected(random.error());
    std::string token = Base64::encode(random->view());
    SecureBytes sessionToken(asBytes(token));
    // The plain copy is wiped once the token is in sessionToken. OPENSSL_cleanse is used because a
    // memset on a string about to be destroyed may be optimised away.
    OPENSSL_cleanse(token.data(), token.size());
    return std::shared_ptr<QuantumLoopbackProxy>(
        new QuantumLoopbackProxy(runtime, std::move(profile), std::make_shared<const PinnedRelayKeys>(std::move(*pinned)),
                                 isLocalLoopbackRelay, std::move(sessionToken), timeouts,
                                 std::move(relayIntroductions)));
}

SecureBytes QuantumLoopbackProxy::basicCredential(const SecureBytes& sessionToken)
{
    // The prefix is 10 bytes and the token 32, so 42 bytes become 56 Base64 characters. The
    // token's own Base64 alphabet has no colon, so the one after the user name is the only
    // separator.
    SecureBytes userAndPassword(asBytes(std::string_view("sorvanite:")));
    userAndPassword.append(sessionToken.view());
    std::string encoded = Base64::encode(userAndPassword.view());
    SecureBytes credential(asBytes(encoded));
    OPENSSL_cleanse(encoded.data(), encoded.size());
    return credential;
}

// basicCredential() reads the member m_sessionToken, because the parameter has been moved from by
// then. This depends on m_sessionToken being declared before m_expectedCredential, since members
// are initialised in the order of their declaration.
QuantumLoopbackProxy::QuantumLoopbackProxy(TunnelRuntime& runtime, ZaraderUzazirProfile profile,
                                           std::shared_ptr<const PinnedRelayKeys> relayKeys, bool isLocalLoopbackRelay,
                                           SecureBytes sessionToken, TunnelTimeouts timeouts,
                                           std::shared_ptr<RelayIntroductions> relayIntroductions)
    : m_runtime(runtime)
    , m_profile(std::move(profile))
    , m_relayKeys(std::move(relayKeys))
    , m_isLocalLoopbackRelay(isLocalLoopbackRelay)
    , m_sessionToken(std::move(sessionToken))
    , m_expectedCredential(basicCredential(m_sessionToken))
    , m_timeouts(timeouts)
    , m_relayIntroductions(std::move(relayIntroductions))
    , m_refusedLingering(timeouts.connectionsAwaitingHead)
{
}

QuantumLoopbackProxy::~QuantumLoopbackProxy()
{
    stop();
}

TunnelResult<std::uint16_t> QuantumLoopbackProxy::start()
{
    auto listener = LoopbackListener::open(m_runtime);
    if (!listener)
        return std::unexpected(QuantumVPNError::proxyStartFailed(listener.error().message()));
    // Port 0 only asks the system to choose a port and is not one a browser can connect to. The
    // listener has not been stored yet, so cancelling it is all there is to undo.
    if ((*listener)->port() == 0) {
        (*listener)->cancel();
        return std::unexpected(QuantumVPNError::proxyStartFailed("Loopback proxy did not receive a valid ephemeral port."));
    }
    {
        // Stored before the listener starts, so that the first arrival already finds its listener
        // in m_listener and is not dropped.
        std::lock_guard lock(m_lock);
        m_listener = *listener;
        m_assignedPort = (*listener)->port();
        m_startedAt = std::chrono::system_clock::now();
    }
    LoopbackListener::Opening opening;
    opening.capacity = m_timeouts.connectionsAwaitingHead;
    opening.firstByte = m_timeouts.headFirstByte;
    opening.whole = m_timeouts.requestHead;
    opening.maximumBytes = TunnelBridgeSession::headBufferSize;
    opening.complete = &TunnelBridgeSession::headArrived;
    // No refusal makes the connection proven; otherwise it is a stranger, and the refusal goes
    // along in the verdict. The callback owns its copy of the credential, so a verdict does not
    // touch the proxy object.
    opening.verdict = [credential = std::make_shared<const SecureBytes>(m_expectedCredential.copy())](ByteView head) {
        auto refusal = TunnelBridgeSession::headRefusal(head, asText(credential->view()));
        if (!refusal)
            return LoopbackListener::Verdict{LoopbackListener::Verdict::Kind::proven, {}};
        return LoopbackListener::Verdict{LoopbackListener::Verdict::Kind::stranger, std::move(*refusal)};
    };
    opening.endedEarlyReply = TunnelBridgeSession::failureReply("400 Bad Request");
    (*listener)->start(std::move(opening), [weak = weak_from_this(), raw = listener->get()](LoopbackListener::Arrival arrival) {
        // The raw listener pointer is only compared in acceptBrowserConnection(), never
        // dereferenced, so it may outlive the listener.
        if (auto self = weak.lock())
            self->acceptBrowserConnection(raw, std::move(arrival));
    });
    return (*listener)->port();
}

TunnelBridgeSession::Events QuantumLoopbackProxy::sessionEvents()
{
    // The proxy owns its sessions and hands them these callbacks, so a shared pointer in them
    // could form a cycle that keeps both alive. Once the proxy is gone, a callback does nothing.
    auto weak = weak_from_this();
    TunnelBridgeSession::Events events;
    events.onHandshake = [weak](const std::string& host) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->m_lock);
            ++self->m_totalHandshakes;
            self->m_lastTargetHost = host;
        }
    };
    events.onTX = [weak](std::uint64_t count) {
        if (auto self = weak.lock(); self && count > 0) {
            std::lock_guard lock(self->m_lock);
            self->m_totalBytesTX += count;
        }
    };
    events.onRX = [weak](std::uint64_t count) {
        if (auto self = weak.lock(); self && count > 0) {
            std::lock_guard lock(self->m_lock);
            self->m_totalBytesRX += count;
        }
    };
    events.onError = [weak](const std::string& text) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->m_lock);
            self->m_lastError = text;
        }
    };
    events.onClose = [weak](const TunnelBridgeSession* closed) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->m_lock);
            std::erase_if(self->m_activeConnections, [closed](const auto& entry) { return entry.get() == closed; });
        }
    };
    return events;
}

void QuantumLoopbackProxy::acceptBrowserConnection(const LoopbackListener* listener, LoopbackListener::Arrival arrival)
{
    auto session = std::make_shared<TunnelBridgeSession>(
        arrival.strand, std::move(arrival.socket), m_profile, m_relayKeys, m_expectedCredential.copy(), m_timeouts,
        sessionEvents(), m_refusedLingering, m_relayIntroductions,
        TunnelBridgeSession::ArrivedHead{std::move(arrival.received), arrival.length, arrival.acceptedAt,
                                         std::move(arrival.place)});
    {
        std::lock_guard lock(m_lock);
        // A connection that the listener took just before stop() cancelled it is not served.
        if (m_listener.get() != listener)
            return;
        m_activeConnections.push_back(session);
    }
    // Started after it is listed, so that onClose finds the entry, and outside the lock, since the
    // callbacks lock m_lock, a mutex that one thread cannot take twice.
    session->start();
}

void QuantumLoopbackProxy::stop()
{
    std::shared_ptr<LoopbackListener> listener;
    std::vector<std::shared_ptr<TunnelBridgeSession>> sessions;
    {
        std::lock_guard lock(m_lock);
        listener = std::move(m_listener);
        m_listener.reset();
        // Cleared together with the listener, so port(), proxyConfiguration() and isRunning report
        // the proxy as stopped even before its sessions have closed.
        m_assignedPort.reset();
        sessions.swap(m_activeConnections);
    }
    if (listener)
        listener->cancel();
    for (auto& session : sessions)
        session->close();
}

std::optional<ProxyConfiguration> QuantumLoopbackProxy::proxyConfiguration() const
{
    // port() takes and releases the lock by itself; the token is const after construction and
    // needs none.
    auto bound = port();
    if (!bound)
        return std::nullopt;
    ProxyConfiguration configuration;
    configuration.port = *bound;
    configuration.password = m_sessionToken.copy();
    return configuration;
}

ZaraderUzazirTelemetry QuantumLoopbackProxy::telemetrySnapshot() const
{
    // One lock over the whole copy keeps the figures consistent with each other. With 3 listed
    // sessions and 2 connections waiting for their head, activeStreams is 5.
    std::lock_guard lock(m_lock);
    ZaraderUzazirTelemetry telemetry;
    telemetry.isRunning = m_assignedPort.has_value();
    telemetry.isLocalLoopbackRelay = m_isLocalLoopbackRelay;
    telemetry.proxyPort = m_assignedPort;
    // Connections still waiting for their head count as well.
    telemetry.activeStreams = m_activeConnections.size() + (m_listener ? m_listener->waiting() : 0);
    telemetry.totalHandshakes = m_totalHandshakes;
    telemetry.bytesEncryptedTX = m_totalBytesTX;
    telemetry.bytesDecryptedRX = m_totalBytesRX;
    telemetry.lastTargetHost = m_lastTargetHost;
    telemetry.lastError = m_lastError;
    telemetry.startedAt = m_startedAt;
    return telemetry;
}

std::optional<std::uint16_t> QuantumLoopbackProxy::port() const
{
    std::lock_guard lock(m_lock);
    return m_assignedPort;
}

} // namespace sorvanite
