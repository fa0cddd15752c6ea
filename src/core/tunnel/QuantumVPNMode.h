#pragma once

#include "base/RawValueEnum.h"

#include <string_view>

namespace sorvanite {

// The tunnel mode; its raw value is the case name.
enum class QuantumVPNMode { off, wireGuardRosenpass, quantumBrowserTunnel, dualHybrid };

template<>
struct RawValues<QuantumVPNMode> {
    static constexpr std::array<std::string_view, 4> texts{"off", "wireGuardRosenpass", "quantumBrowserTunnel",
                                                           "dualHybrid"};
};

// "Off", "System Hx-VPN (WireGuard + Rosenpass)", "In-Browser Quantum Tunnel (ML-KEM-1024 +
// X25519)", "Dual Hybrid (System Hx-VPN + Browser Tunnel)".
std::string_view displayName(QuantumVPNMode mode);
// "Off", "WG+Rosenpass", "ML-KEM Tunnel", "Dual Hybrid".
std::string_view shortLabel(QuantumVPNMode mode);

} // namespace sorvanite
