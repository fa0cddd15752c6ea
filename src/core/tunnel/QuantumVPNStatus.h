#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// What the tunnel looks like for one mode and profile, made by QuantumVPNManager::currentStatus:
// the kill switch lets traffic through only while isProtected.
struct QuantumVPNStatus {
    std::vector<std::string> activeSystemUTunInterfaces;
    bool rosenpassRunning = false;
    bool wireGuardConfigInstalled = false;
    bool browserTunnelRunning = false;
    std::optional<std::uint16_t> browserTunnelPort;
    std::optional<std::string> pinnedEndpoint;
    bool relayVerified = false;
    std::optional<int> relayRTTMs;
    std::optional<std::string> lastRelayError;
    std::string detailSummary;
    bool isProtected = false;

    bool operator==(const QuantumVPNStatus&) const = default;
};

} // namespace sorvanite
