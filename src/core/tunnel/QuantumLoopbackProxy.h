#pragma once

#include "crypto/SecureBytes.h"
#include "tunnel/AwaitingHeadLimit.h"
#include "tunnel/LoopbackListener.h"
#include "tunnel/PinnedRelayKeys.h"
#include "tunnel/ProxyConfiguration.h"
#include "tunnel/RelayIntroductions.h"
#include "tunnel/TunnelBridgeSession.h"
#include "tunnel/TunnelFailure.h"
#include "tunnel/TunnelRuntime.h"
#include "tunnel/TunnelTimeouts.h"
#include "tunnel/ZaraderUzazirProfile.h"
#include "tunnel/ZaraderUzazirTelemetry.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sorvanite {

// The local end of the in-browser tunnel: an HTTP proxy on 127.0.0.1 (ephemeral port) that admits
// only clients presenting its Basic credential ("sorvanite" and a fresh 32-character token,
// Base64 of 24 random bytes) and carries every browser connection through an HxTPv1 tunnel of
// its own (TunnelBridgeSession) to the relay that one pinned profile names.
//
// The lock guards the listener, the port, the session list and the counters. It is never held
// while a listener is cancelled, a session closed, or a session's callback runs elsewhere, and a
// session's own state lives on its strand, so the two are never held together. A started proxy is
// stopped once and never restarted. Destroying it stops it; the runtime must outlive it.
//
// At most timeouts.connectionsAwaitingHead browser connections wait for their request head at
// once, on the listeners' loop (LoopbackListener); one more takes the place of the one that has
// waited longest among those whose head has not arrived, which is closed at once, so idle
// connections cannot keep the browser's own out nor hold descriptors beyond the places. A
// connection whose stream ends before its head is answered 400 and closed there at once. As many
// connections whose head has arrived may be handed on to their sessions and not yet be taken up,
// or be refused and linger (AwaitingHeadLimit); a head that arrives while those places are all
// held is answered there (407, 400 or 405) and closed, unless it carries the credential (the
// browser's own), which goes on. So the descriptors of the proxy stay within twice its places
// beside the browser's own streams, however fast connections come.
class QuantumLoopbackProxy : public std::enable_shared_from_this<QuantumLoopbackProxy> {
public:
    // The profile's pin check runs first; its errors pass through. A random generator failure
    // while the token is made passes through too. `relayIntroductions`: the built-in relay's, when
    // the profile is that relay of this process; every session introduces its handshake packet
    // there before it sends it, so that the relay serves the proxy's connections as its own.
    static TunnelResult<std::shared_ptr<QuantumLoopbackProxy>>
    create(TunnelRuntime& runtime, ZaraderUzazirProfile profile, bool isLocalLoopbackRelay, TunnelTimeouts timeouts = {},
           std::shared_ptr<RelayIntroductions> relayIntroductions = nullptr);
    ~QuantumLoopbackProxy();
    QuantumLoopbackProxy(const QuantumLoopbackProxy&) = delete;
    QuantumLoopbackProxy& operator=(const QuantumLoopbackProxy&) = delete;

    // Listens and returns the port; proxyStartFailed with the system's text when the listener
    // cannot be opened.
    TunnelResult<std::uint16_t> start();
    // Stops listening and closes every session; counters and texts stay. Harmless when stopped.
    void stop();

    // None while no port is bound.
    std::optional<ProxyConfiguration> proxyConfiguration() const;
    ZaraderUzazirTelemetry telemetrySnapshot() const;
    std::optional<std::uint16_t> port() const;
    const ZaraderUzazirProfile& profile() const { return m_profile; }

private:
    QuantumLoopbackProxy(TunnelRuntime& runtime, ZaraderUzazirProfile profile,
                         std::shared_ptr<const PinnedRelayKeys> relayKeys, bool isLocalLoopbackRelay,
                         SecureBytes sessionToken, TunnelTimeouts timeouts,
                         std::shared_ptr<RelayIntroductions> relayIntroductions);
    // Base64 of "sorvanite:" and the token: what a client presents after "Basic ". Made once,
    // so that no connection copies the token into plain memory.
    static SecureBytes basicCredential(const SecureBytes& sessionToken);
    void acceptBrowserConnection(const LoopbackListener* listener, LoopbackListener::Arrival arrival);
    TunnelBridgeSession::Events sessionEvents();

    TunnelRuntime& m_runtime;
    const ZaraderUzazirProfile m_profile;
    // The profile's keys as its pin check gave them at creation: every session's handshake uses
    // them, without parsing and checking them again.
    const std::shared_ptr<const PinnedRelayKeys> m_relayKeys;
    const bool m_isLocalLoopbackRelay;
    const SecureBytes m_sessionToken;
    const SecureBytes m_expectedCredential;
    const TunnelTimeouts m_timeouts;
    const std::shared_ptr<RelayIntroductions> m_relayIntroductions;
    // The places of the connections lingering after a refusal before their head passed.
    AwaitingHeadLimit m_refusedLingering;

    mutable std::mutex m_lock;
    std::shared_ptr<LoopbackListener> m_listener;
    std::optional<std::uint16_t> m_assignedPort;
    std::vector<std::shared_ptr<TunnelBridgeSession>> m_activeConnections;
    std::uint64_t m_totalHandshakes = 0;
    std::uint64_t m_totalBytesTX = 0;
    std::uint64_t m_totalBytesRX = 0;
    std::optional<std::string> m_lastTargetHost;
    std::optional<std::string> m_lastError;
    std::optional<std::chrono::system_clock::time_point> m_startedAt;
};

} // namespace sorvanite
