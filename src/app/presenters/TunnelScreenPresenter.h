#pragma once

#include "base/Observable.h"
#include "engine/BrowserViewModel.h"
#include "presenters/TunnelScreenState.h"
#include "presenters/VaultPasteboard.h"
#include "tunnel/ZaraderUzazirProfile.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// The quantum tunnel screen: the live status of the protection, the mode and the fail-closed kill
// switch, starting and stopping the in-browser tunnel (built-in loopback relay or a pinned
// profile's relay), the relay handshake probe, the live HTTPS check, the profile editor and
// importer and the WireGuard companion configuration.
//
// The tunnel lives in the engine's tunnel manager, not here. Starts, imports and the HTTPS check
// run on a worker; their results come back through the engine's main executor and hold this
// presenter weakly: once the screen is gone they write nothing into it, while their effects in
// the services (the stored mode, the tabs' network path) still happen.
class TunnelScreenPresenter final : public std::enable_shared_from_this<TunnelScreenPresenter> {
public:
    struct Options {
        // The page the live HTTPS check fetches through the tunnel.
        std::string liveCheckURL{"https://www.cloudflare.com/cdn-cgi/trace"};
        std::chrono::milliseconds probeTimeout{6000};
        std::chrono::milliseconds liveCheckTimeout{10000};
        // Starts the tunnel to a remote profile's relay on the worker; empty: the engine's tunnel
        // manager. Tests replace it to reach the failure of a start that stopped a running tunnel.
        std::function<TunnelResult<std::uint16_t>(QuantumVPNManager&, const ZaraderUzazirProfile&)> startRemoteTunnel;
    };

    static constexpr std::string_view title = "Quantum Tunneling VPN";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view statusHeader = "Live Quantum VPN Status";
    static constexpr std::string_view modeHeader = "Mode & Fail-Closed Kill-Switch";
    static constexpr std::string_view tunnelHeader = "In-Browser Quantum Tunnel (ML-KEM-1024 + X25519)";
    static constexpr std::string_view companionHeader = "System WireGuard + Rosenpass iPhone Companion";
    static constexpr std::string_view resultHeader = "Result";
    static constexpr std::string_view errorHeader = "Error";
    static constexpr std::string_view refreshTitle = "Refresh iOS Network Interfaces (utun)";
    static constexpr std::string_view modePickerTitle = "Protection Mode";
    static constexpr std::string_view killSwitchTitle = "Fail-Closed Browser Kill-Switch";
    static constexpr std::string_view killSwitchNote =
        "When Kill-Switch is ON, Sorvanite cancels external HTTP/HTTPS navigation unless your selected Quantum VPN "
        "tunnel is verified active.";
    static constexpr std::string_view tunnelNote =
        "Runs natively on EVERY iPhone (App Store or sideloaded via AltStore/Sideloadly) with pinned server keys and "
        "AES-256-GCM frames.";
    static constexpr std::string_view builtInNote =
        "Local ML-KEM Test binds an ephemeral loopback relay (127.0.0.1) inside Sorvanite to verify real ML-KEM-1024 "
        "encryption locally (no IP masking without a remote VPS).";
    static constexpr std::string_view companionNote =
        "Apple restricts system-wide NEPacketTunnelProvider VPN extensions on iOS to special paid entitlements. Use "
        "this companion to import or scan your `hx-vpn.sh` WireGuard `.conf` into the official WireGuard iOS app; "
        "Sorvanite detects active routable `utun` tunnels automatically.";
    static constexpr std::string_view importProfileTitle = "Import .hxvpn…";
    static constexpr std::string_view importCompanionTitle = "Import .conf…";
    static constexpr std::string_view copyCompanionTitle = "Copy";
    static constexpr std::string_view saveCompanionTitle = "Save As…";
    static constexpr std::string_view qrCaption = "WireGuard Config QR Code";
    static constexpr std::string_view disconnectTitle = "Disconnect";
    static constexpr std::string_view connectTitle = "Connect Tunnel";
    static constexpr std::string_view stopBuiltInTitle = "Stop Built-In Tunnel";
    static constexpr std::string_view enableBuiltInTitle = "Enable Built-In ML-KEM Tunnel";
    static constexpr std::string_view builtInTitle = "Built-In ML-KEM Tunnel";
    static constexpr std::string_view verifyTitle = "Verify HTTPS";
    static constexpr std::string_view verifyingTitle = "Testing…";
    static constexpr std::string_view probeTitle = "Test Relay Handshake";
    static constexpr std::string_view probingTitle = "Probing Relay…";
    static constexpr std::string_view readErrorPrefix = "Read error: ";
    static constexpr std::string_view saveErrorPrefix = "Save failed: ";
    static constexpr std::string_view copiedCompanionText = "Copied the WireGuard configuration to the clipboard.";
    static constexpr std::string_view copyErrorText = "Copy failed: no clipboard is available.";
    static constexpr std::string_view savedCompanionPrefix = "Saved the WireGuard configuration to ";
    // The largest profile or companion configuration the screen reads.
    static constexpr std::size_t maximumImportBytes = 1024 * 1024;

    // `pasteboard` receives the companion text on Copy; `dismiss` closes the sheet.
    static std::shared_ptr<TunnelScreenPresenter> create(std::shared_ptr<BrowserViewModel> browser,
                                                         std::shared_ptr<VaultPasteboard> pasteboard,
                                                         std::function<void()> dismiss);
    static std::shared_ptr<TunnelScreenPresenter> create(std::shared_ptr<BrowserViewModel> browser,
                                                         std::shared_ptr<VaultPasteboard> pasteboard,
                                                         std::function<void()> dismiss, Options options);

    TunnelScreenPresenter(const TunnelScreenPresenter&) = delete;
    TunnelScreenPresenter& operator=(const TunnelScreenPresenter&) = delete;

    Observable<TunnelScreenState> state;

    // Once per presentation: the mode, kill switch, profile and companion text from the settings.
    void appear();

    // The picker and the switch; a value equal to the shown one does nothing.
    void selectMode(QuantumVPNMode mode);
    void setKillSwitchEnabled(bool enabled);
    // The profile editor (stores nothing) and the companion editor (committed at once).
    void setProfileJSON(std::string text);
    void setWgConfText(std::string text);

    void toggleLocalTestRelay();
    void connectBrowserTunnel();
    void disconnect();
    void testRelayHandshake();
    void probeHandshake(const ZaraderUzazirProfile& profile);
    void verifyLiveHTTPS();
    void refreshInterfaces();

    // A file picked for the profile or the companion configuration: read (regular files up to
    // 1 MiB, UTF-8) on a worker and applied here.
    void importProfile(const std::filesystem::path& path);
    void importCompanion(const std::filesystem::path& path);
    // A file picker that failed (not one the user cancelled).
    void reportPickerError(const std::string& description);
    // The companion text to the clipboard, or into `path` with mode 0600.
    void copyCompanion();
    void saveCompanion(const std::filesystem::path& path);

    void done();

    // The mode after a successful start: off and wireGuardRosenpass gain the browser tunnel.
    static QuantumVPNMode promoted(QuantumVPNMode mode);
    // The mode after the screen stops the tunnel: the browser tunnel leaves it.
    static QuantumVPNMode demoted(QuantumVPNMode mode);
    // Whether a profile names the built-in relay's host ("127.0.0.1" or "localhost", exactly).
    static bool isLoopbackRelayHost(std::string_view host);

private:
    struct PassKey {};

public:
    TunnelScreenPresenter(PassKey, std::shared_ptr<BrowserViewModel> browser,
                          std::shared_ptr<VaultPasteboard> pasteboard, std::function<void()> dismiss,
                          Options options);

private:
    enum class StartKind { builtInToggle, builtInConnect, remote };

    void start();
    template<typename Change>
    void update(Change&& change);
    void recompute(TunnelScreenState& screen) const;
    void setStatus(std::string text);
    void setError(std::string text);
    void startBuiltIn(StartKind kind);
    void startRemote(ZaraderUzazirProfile profile, std::string typedText);
    // Runs `work` (a start of the tunnel, blocking) on a worker, then on the main thread commits
    // the relay flag, `storedProfileJSON` when given and the promoted mode, refreshes the tabs,
    // reports `startedText` and probes the relay; a failure is reported as it stands.
    using StartWork = std::function<TunnelResult<std::pair<ZaraderUzazirProfile, std::uint16_t>>()>;
    using StartedText = std::function<std::string(const ZaraderUzazirProfile& relay, std::uint16_t proxyPort)>;
    void runStart(StartWork work, bool builtIn, std::optional<std::string> storedProfileJSON, StartedText startedText);
    void stopBuiltIn();
    void runImport(const std::filesystem::path& path, bool isProfile);
    bool startWorker(std::function<MainExecutor::Task()> work);

    std::shared_ptr<BrowserViewModel> m_browser;
    std::shared_ptr<VaultPasteboard> m_pasteboard;
    std::function<void()> m_dismiss;
    Options m_options;
    bool m_appeared = false;
    ObservationToken m_revisionObservation;
};

} // namespace sorvanite
