/*
 * Serves the relay end of the tunnel from inside the process: key pairs are made once, and each
 * client that the current listener hands over becomes a session built on them. The keys, the
 * replay guard and the introductions are shared pointers that outlive a listener, so start() after
 * stop() continues with the same ones. m_listener also marks which listener is current, and an
 * arrival from another one is dropped. Sessions leave m_activeSessions through their close
 * callback, or all at once in stop().
 */
#include "tunnel/QuantumLocalTestRelay.h"

#include "crypto/X25519.h"

#include <algorithm>

namespace sorvanite {

TunnelResult<std::shared_ptr<QuantumLocalTestRelay>> QuantumLocalTestRelay::create(TunnelRuntime& runtime,
                                                                                   std::string name,
                                                                                   TunnelTimeouts timeouts,
                                                                                   std::size_t rememberedHandshakes)
{
    auto mlkem = MlKem1024::generateKeyPair();
    if (!mlkem)
        return std::unexpected(mlkem.error());
    auto x25519 = X25519::generateKeyPair();
    if (!x25519)
        return std::unexpected(x25519.error());
    // The public halves are read into the profile here, before both key pairs are moved into the
    // private key holder below.
    auto profile = ZaraderUzazirProfile::pinning(std::move(name), "127.0.0.1", 1, mlkem->encapsulationKey.bytes(),
                                                 x25519->publicKey);
    if (!profile)
        return std::unexpected(profile.error());
    auto keys = std::make_shared<const RelayPrivateKeys>(RelayPrivateKeys{std::move(*mlkem), std::move(*x25519)});
    // The constructor is private, so make_shared cannot reach it. A shared pointer is still
    // needed, because start() and acceptClient() rely on weak_from_this().
    return std::shared_ptr<QuantumLocalTestRelay>(
        new QuantumLocalTestRelay(runtime, std::move(keys), std::move(*profile), timeouts, rememberedHandshakes));
}

QuantumLocalTestRelay::QuantumLocalTestRelay(TunnelRuntime& runtime, std::shared_ptr<const RelayPrivateKeys> keys,
                                             ZaraderUzazirProfile profile, TunnelTimeouts timeouts,
                                             std::size_t rememberedHandshakes)
    : m_runtime(runtime)
    , m_keys(std::move(keys))
    , m_replayGuard(std::make_shared<HandshakeReplayGuard>(rememberedHandshakes))
    , m_introductions(std::make_shared<RelayIntroductions>())
    , m_profile(std::move(profile))
    , m_timeouts(timeouts)
{
}

QuantumLocalTestRelay::~QuantumLocalTestRelay()
{
    stop();
}

TunnelResult<ZaraderUzazirProfile> QuantumLocalTestRelay::start()
{
    stop();
    auto listener = LoopbackListener::open(m_runtime);
    if (!listener)
        return std::unexpected(QuantumVPNError::proxyStartFailed(listener.error().message()));
    {
        // Published before the listener starts, because acceptClient() drops an arrival whose
        // listener is not m_listener.
        std::lock_guard lock(m_lock);
        m_listener = *listener;
    }
    LoopbackListener::Opening opening;
    opening.capacity = m_timeouts.connectionsAwaitingHead;
    opening.firstByte = m_timeouts.headFirstByte;
    opening.whole = m_timeouts.relaySetup;
    opening.maximumBytes = RelayServerSession::openingBufferSize;
    opening.complete = &RelayServerSession::openingArrived;
    // The verdict and introduction callbacks hold the shared objects themselves and not the relay,
    // so they stay usable even after the relay is gone.
    opening.verdict = [introductions = m_introductions, guard = m_replayGuard](ByteView received) {
        return RelayServerSession::openingVerdict(received, *introductions, *guard);
    };
    opening.introduced = [introductions = m_introductions](const asio::ip::tcp::endpoint& peer) {
        return introductions->introducedSource(peer);
    };
    (*listener)->start(std::move(opening), [weak = weak_from_this(), raw = listener->get()](LoopbackListener::Arrival arrival) {
        if (auto self = weak.lock())
            self->acceptClient(raw, std::move(arrival));
    });
    // The port goes into a copy: m_profile keeps its placeholder, and each start() reports the
    // port of its own listener.
    auto bound = m_profile;
    bound.port = (*listener)->port();
    return bound;
}

void QuantumLocalTestRelay::acceptClient(const LoopbackListener* listener, LoopbackListener::Arrival arrival)
{
    auto session = std::make_shared<RelayServerSession>(
        std::move(arrival), m_keys, m_replayGuard, m_runtime, m_timeouts,
        [weak = weak_from_this()](const RelayServerSession* closed) {
            auto self = weak.lock();
            if (!self)
                return;
            std::lock_guard lock(self->m_lock);
            std::erase_if(self->m_activeSessions, [closed](const auto& entry) { return entry.get() == closed; });
        });
    {
        std::lock_guard lock(m_lock);
        // A connection that the listener took just before stop() cancelled it is not served.
        if (m_listener.get() != listener)
            return;
        // Listed before start(): a session that closed at once would otherwise look for its entry
        // before it existed, and the entry would then stay.
        m_activeSessions.push_back(session);
    }
    session->start();
}

void QuantumLocalTestRelay::stop()
{
    std::shared_ptr<LoopbackListener> listener;
    std::vector<std::shared_ptr<RelayServerSession>> sessions;
    {
        std::lock_guard lock(m_lock);
        listener = std::move(m_listener);
        m_listener.reset();
        // Taking the whole list out leaves the close callbacks nothing to erase, and they can lock
        // m_lock because it is free again by the time close() runs.
        sessions.swap(m_activeSessions);
    }
    if (listener)
        listener->cancel();
    for (auto& session : sessions)
        session->close();
}

std::size_t QuantumLocalTestRelay::activeSessionCount() const
{
    std::lock_guard lock(m_lock);
    // Clients still waiting for their handshake count as well.
    return m_activeSessions.size() + (m_listener ? m_listener->waiting() : 0);
}

} // namespace sorvanite
