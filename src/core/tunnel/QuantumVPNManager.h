#pragma once

#include "forensics/TunnelInterfaces.h"
#include "tunnel/LiveHTTPSCheck.h"
#include "tunnel/ProxyConfiguration.h"
#include "tunnel/QuantumLocalTestRelay.h"
#include "tunnel/QuantumLoopbackProxy.h"
#include "tunnel/QuantumVPNMode.h"
#include "tunnel/QuantumVPNStatus.h"
#include "tunnel/TunnelFailure.h"
#include "tunnel/TunnelRuntime.h"
#include "tunnel/ZaraderUzazirProfile.h"
#include "tunnel/ZaraderUzazirTelemetry.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanite {

// The one controller of the quantum tunnel: starts it against the built-in relay or a profile's
// relay (always through a new loopback proxy), stops it, keeps the last relay probe's result for
// one endpoint, and tells the kill switch whether traffic is protected in a mode.
//
// Lock order: the manager's lock may be held while the proxy's is taken (currentStatus), never
// the reverse; no start, stop, send or callback happens under it. The manager owns the runtime on
// which the tunnel runs (destroyed last). Destroying the manager stops the tunnel.
class QuantumVPNManager {
public:
    static constexpr std::string_view builtInRelayName = "Built-In Local ML-KEM-1024 Tunnel (127.0.0.1)";

    struct Options {
        // Threads that run the tunnel's connections; the listeners have one more, and so has the
        // work that strangers can ask for (TunnelRuntime).
        unsigned threadCount = 2;
        TunnelTimeouts timeouts{};
        // The system's interface addresses; replaced to describe a machine with a system VPN.
        std::function<std::vector<TunnelInterfaces::InterfaceAddress>()> interfaceAddresses =
            TunnelInterfaces::systemAddresses;
    };

    QuantumVPNManager();
    explicit QuantumVPNManager(Options options);
    ~QuantumVPNManager();
    QuantumVPNManager(const QuantumVPNManager&) = delete;
    QuantumVPNManager& operator=(const QuantumVPNManager&) = delete;

    // The built-in relay's profile (with its bound port) and the proxy's port. Stops what runs
    // first; on a failure nothing runs.
    TunnelResult<std::pair<ZaraderUzazirProfile, std::uint16_t>> startBuiltInLocalZaraderUzazir();
    // A tunnel to the relay of `profile`; the proxy's port.
    TunnelResult<std::uint16_t> startBrowserTunnel(const ZaraderUzazirProfile& profile);
    void stopBrowserTunnel();

    std::optional<ProxyConfiguration> activeBrowserProxyConfiguration() const;
    bool isUsingBuiltInLocalRelay() const;
    std::optional<ZaraderUzazirProfile> activeTunnelProfile() const;

    QuantumVPNStatus currentStatus(QuantumVPNMode mode, const std::optional<ZaraderUzazirProfile>& profile) const;
    bool isKillSwitchSatisfied(QuantumVPNMode mode, bool killSwitchEnabled,
                               const std::optional<ZaraderUzazirProfile>& profile) const;
    // Tunnel interfaces (the shared list of names) that are up, running and routable, sorted.
    std::vector<std::string> detectActiveUTunInterfaces() const;

    // Proves that the relay holds the pinned keys: own connection, handshake, sealed "PING",
    // sealed "PONG". `completion` gets the round trip in whole milliseconds (at least 1) or the
    // failure, exactly once, on a tunnel thread; every failure after the pin check is recorded
    // for the relay's endpoint. Returns at once.
    void probeRelayHandshake(const ZaraderUzazirProfile& profile, std::chrono::milliseconds timeout,
                             std::function<void(TunnelResult<int>)> completion);

    // Fetches `testURL` through the running proxy and proves from its counters that the traffic
    // crossed the tunnel's frames. Blocks the calling thread for at most about `timeout` in all
    // (a transfer still running then fails as timed out); call it from a worker.
    TunnelResult<LiveHTTPSCheck> verifyLiveHTTPSThroughActiveTunnel(const std::string& testURL,
                                                                   std::chrono::milliseconds timeout);
    ZaraderUzazirTelemetry liveTelemetry() const;

    // Trimmed JSON text to a pin-checked profile: invalidProfile "Profile JSON is empty.",
    // invalidProfile with the JSON decoder's message, or the pin check's error.
    static TunnelResult<ZaraderUzazirProfile> parseProfile(std::string_view json);
    static std::optional<std::string> extractWireGuardEndpoint(std::string_view configuration);
    static bool isWireGuardConfProbablyConfigured(std::string_view configuration);

private:
    void recordRelayProbeSuccess(const std::string& endpoint, int rttMs);
    void recordRelayProbeFailure(const std::string& endpoint, const std::string& message);
    void storeRunning(std::shared_ptr<QuantumLocalTestRelay> relay, std::shared_ptr<QuantumLoopbackProxy> proxy,
                      const ZaraderUzazirProfile& profile);

    Options m_options;
    std::unique_ptr<TunnelRuntime> m_runtime;

    mutable std::mutex m_lock;
    std::shared_ptr<QuantumLoopbackProxy> m_loopbackProxy;
    std::shared_ptr<QuantumLocalTestRelay> m_builtInLocalRelay;
    std::optional<ZaraderUzazirProfile> m_activeProfile;
    bool m_relayVerified = false;
    std::optional<int> m_relayRTTMs;
    std::optional<std::string> m_lastRelayError;
    std::optional<std::string> m_verifiedEndpoint;
};

} // namespace sorvanite
