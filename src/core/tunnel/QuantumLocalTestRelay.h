#pragma once

#include "tunnel/LoopbackListener.h"
#include "tunnel/RelayServerSession.h"
#include "tunnel/TunnelFailure.h"
#include "tunnel/TunnelRuntime.h"
#include "tunnel/TunnelTimeouts.h"
#include "tunnel/ZaraderUzazirProfile.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sorvanite {

// A complete HxTPv1 relay inside the app, on 127.0.0.1, so that the tunnel works and can be
// tested without a remote relay. It makes fresh ML-KEM-1024 and X25519 key pairs at creation and
// a profile that pins them (host "127.0.0.1", port 1 as a placeholder); start() listens on an
// ephemeral port and returns the profile with that port. Each client is a RelayServerSession.
// The relay accepts each handshake packet once while its keys live, across restarts of its
// listener (HandshakeReplayGuard; a packet counts once the command frame under its keys has
// opened), and turns a packet it has seen before away before any key agreement. At most
// timeouts.connectionsAwaitingHead clients wait for their handshake and command at once, on the
// listeners' loop (LoopbackListener); one more takes the place of the one that has waited longest
// among those whose handshake and command have not arrived, which is closed at once. A client
// whose stream ends before them is closed there at once.
//
// The relay's own clients in this process (the loopback proxy's sessions, the relay probe)
// introduce their packets before they send them (introductions()): they are served at once, with
// no place among strangers'. A client that introduces the source it connects from as well (the
// proxy's sessions) is never closed to make room for a stranger's client while its handshake is
// on its way. As many strangers' clients whose handshake and command arrived may
// be handed on to their sessions before these admit the handshake, and one that arrives while
// those places are all held is closed at once; a stranger's key agreement runs on the runtime's
// strangers' loop, bounded (RelayServerSession), so strangers can neither take the place of the
// relay's own clients nor delay them.
//
// The lock guards the listener and the session list and is never held while a listener is
// cancelled or a session closed. Destroying the relay stops it. The runtime must outlive it.
class QuantumLocalTestRelay : public std::enable_shared_from_this<QuantumLocalTestRelay> {
public:
    // `rememberedHandshakes`: the replay guard's capacity, the tunnels the relay serves while its
    // keys live. Key generation errors pass through.
    static TunnelResult<std::shared_ptr<QuantumLocalTestRelay>>
    create(TunnelRuntime& runtime, std::string name, TunnelTimeouts timeouts = {},
           std::size_t rememberedHandshakes = HandshakeReplayGuard::defaultCapacity);
    ~QuantumLocalTestRelay();
    QuantumLocalTestRelay(const QuantumLocalTestRelay&) = delete;
    QuantumLocalTestRelay& operator=(const QuantumLocalTestRelay&) = delete;

    const ZaraderUzazirProfile& profile() const { return m_profile; }

    // Stops first, then listens on a new ephemeral port; keys and profile stay. A listener that
    // cannot be opened: proxyStartFailed with the system's text.
    TunnelResult<ZaraderUzazirProfile> start();
    // Stops listening and closes every session; harmless when not started.
    void stop();

    std::size_t activeSessionCount() const;
    // Where the relay's clients in this process introduce their handshake packets.
    const std::shared_ptr<RelayIntroductions>& introductions() const { return m_introductions; }

private:
    QuantumLocalTestRelay(TunnelRuntime& runtime, std::shared_ptr<const RelayPrivateKeys> keys,
                          ZaraderUzazirProfile profile, TunnelTimeouts timeouts, std::size_t rememberedHandshakes);
    void acceptClient(const LoopbackListener* listener, LoopbackListener::Arrival arrival);

    TunnelRuntime& m_runtime;
    std::shared_ptr<const RelayPrivateKeys> m_keys;
    std::shared_ptr<HandshakeReplayGuard> m_replayGuard;
    std::shared_ptr<RelayIntroductions> m_introductions;
    ZaraderUzazirProfile m_profile;
    TunnelTimeouts m_timeouts;

    mutable std::mutex m_lock;
    std::shared_ptr<LoopbackListener> m_listener;
    std::vector<std::shared_ptr<RelayServerSession>> m_activeSessions;
};

} // namespace sorvanite
