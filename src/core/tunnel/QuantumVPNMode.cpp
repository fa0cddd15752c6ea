/*
 * Gives each tunnel mode its two fixed texts, a long name and a short label, as views of string
 * literals that stay valid for the whole program.
 */
#include "tunnel/QuantumVPNMode.h"

namespace sorvanite {

std::string_view displayName(QuantumVPNMode mode)
{
    switch (mode) {
    case QuantumVPNMode::off:
        return "Off";
    case QuantumVPNMode::wireGuardRosenpass:
        return "System Hx-VPN (WireGuard + Rosenpass)";
    case QuantumVPNMode::quantumBrowserTunnel:
        return "In-Browser Quantum Tunnel (ML-KEM-1024 + X25519)";
    case QuantumVPNMode::dualHybrid:
        return "Dual Hybrid (System Hx-VPN + Browser Tunnel)";
    }
    // Reached by a value outside the four enumerators, such as a bad cast, which gets an empty
    // text.
    return {};
}

std::string_view shortLabel(QuantumVPNMode mode)
{
    switch (mode) {
    case QuantumVPNMode::off:
        return "Off";
    case QuantumVPNMode::wireGuardRosenpass:
        return "WG+Rosenpass";
    case QuantumVPNMode::quantumBrowserTunnel:
        return "ML-KEM Tunnel";
    case QuantumVPNMode::dualHybrid:
        return "Dual Hybrid";
    }
    return {};
}

} // namespace sorvanite
