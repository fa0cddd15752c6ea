#pragma once

#include "presenters/ShellColor.h"
#include "tunnel/QuantumVPNMode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// Everything the quantum tunnel sheet draws: the screen's own fields and the values computed
// from the tunnel manager and the settings at every redraw.
struct TunnelScreenState {
    // --- The screen's own fields --------------------------------------------------------------
    QuantumVPNMode selectedMode = QuantumVPNMode::off;
    bool killSwitchEnabled = false;
    std::string profileJSON;
    std::string wgConfText;
    std::optional<std::string> statusMessage;
    std::optional<std::string> errorMessage;
    // Raised by every report on the result or the error line, the same text again included, so
    // that the sheet can bring the line into view; `latestReportIsError` tells which line it was.
    std::uint64_t reportCount = 0;
    bool latestReportIsError = false;
    bool isProbingRelay = false;
    bool isVerifyingHTTPS = false;
    // A tunnel start or a file import runs on a worker: the buttons that start one are disabled.
    bool isStartingTunnel = false;
    bool isImporting = false;

    // --- Computed at every redraw -------------------------------------------------------------
    // The status card: icon name, its colour, the bold title and the detail line.
    std::string statusIcon;
    ShellColor statusColor = ShellColor::orange;
    std::string statusTitle;
    std::string detailSummary;
    // The telemetry line while the tunnel runs.
    std::optional<std::string> telemetryLine;
    // The pinned relay block while a profile with an endpoint is in effect.
    std::optional<std::string> pinnedRelayText;
    bool builtInRelayRunning = false;
    bool browserTunnelRunning = false;
    // The first row's toggle ("Stop Built-In Tunnel" / "Enable Built-In ML-KEM Tunnel").
    std::string builtInToggleTitle;
    // The tunnel section's toggle ("Stop Built-In Tunnel" / "Built-In ML-KEM Tunnel").
    std::string builtInSectionToggleTitle;
    bool showsVerifyHTTPS = false;
    std::string verifyHTTPSTitle;
    std::string connectTitle;
    std::string probeTitle;
    // The companion text without its surrounding white space: empty hides Copy, Save As… and
    // the QR code.
    std::string companionQRText;

    bool operator==(const TunnelScreenState&) const = default;
};

} // namespace sorvanite
