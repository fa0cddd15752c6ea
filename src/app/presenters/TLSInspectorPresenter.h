#pragma once

#include "engine/BrowserViewModel.h"
#include "presenters/TLSInspectorState.h"
#include "tls/TLSInspector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace sorvanite {

// The TLS inspector screen: the active tab's handshake, a live post-quantum ClientHello probe of
// any host and port (directly or through Tor's SOCKS5 proxy), the audit log filtered by key
// exchange class, its JSON and CSV exports and its clearing. Probe results reach the screen only
// through the audit log, which the inspector writes before it reports back.
//
// Made through create() so that a probe can hold the screen weakly: a probe that finishes after
// the screen has gone is still recorded in the audit log and changes nothing else.
class TLSInspectorPresenter final : public std::enable_shared_from_this<TLSInspectorPresenter> {
public:
    // True while the kill switch would block a web navigation (the tunnel does not protect the
    // traffic): probes of hosts other than loopback are then refused.
    using ProbeGate = std::function<bool()>;

    static constexpr std::string_view title = "Hx-TLS 1.3 Inspector";
    static constexpr std::string_view doneTitle = "Done";
    // A public server that offers the hybrid post-quantum key exchange, for trying the probe.
    static constexpr std::string_view defaultProbeHost = "pq.cloudflareresearch.com";
    static constexpr std::uint16_t defaultProbePort = 443;
    static constexpr std::string_view activeTabHeader = "Active Tab Handshake";
    static constexpr std::string_view proberHeader = "Live RFC 8446 Hx-TLS Prober";
    static constexpr std::string_view portLabel = "Port";
    static constexpr std::string_view portPlaceholder = "443";
    static constexpr std::string_view torSwitchTitle = "Route Probe via Tor SOCKS5";
    static constexpr std::string_view probingTitle = "Probing ClientHello (X25519MLKEM768)…";
    static constexpr std::string_view probeTitle = "Send Hx ClientHello Probe";
    static constexpr std::string_view filterTitle = "Filter";
    static constexpr std::array<std::string_view, 3> filterOptions{"All", "Post-Quantum", "Classical"};
    static constexpr std::string_view emptyAuditText = "No TLS inspection records matching filter.";
    static constexpr std::string_view exportHeader = "Export";
    static constexpr std::string_view exportJSONTitle = "Export Audit Log (JSON)";
    static constexpr std::string_view exportCSVTitle = "Export Audit Log (CSV)";
    static constexpr std::string_view clearTitle = "Clear Audit Log";
    static constexpr std::string_view exportFailedPrefix = "Export failed: ";
    static constexpr std::string_view probeBlockedText = TLSInspector::blockedProbeText;

    // `inspector` runs the probes and must outlive every probe (the app keeps one for the whole
    // process); `dismiss` closes the sheet.
    static std::shared_ptr<TLSInspectorPresenter> create(std::shared_ptr<BrowserViewModel> browser,
                                                         TLSInspector& inspector, ProbeGate probesBlocked,
                                                         std::function<void()> dismiss);

    // The app's gate: the engine's kill-switch rule (BrowserViewModel::killSwitchBlocks) for a
    // host that is not loopback, the same condition under which it refuses web navigations.
    static ProbeGate killSwitchGate(const std::shared_ptr<BrowserViewModel>& browser);

    TLSInspectorPresenter(const TLSInspectorPresenter&) = delete;
    TLSInspectorPresenter& operator=(const TLSInspectorPresenter&) = delete;

    Observable<TLSInspectorState> state;

    // Once per presentation: the Tor switch takes the browser's Tor state, and the host field the
    // host of the active tab's last probe when there is one.
    void appear();

    void setProbeHost(std::string host);
    void setProbePort(std::string port);
    void setProbeViaTor(bool viaTor);
    void setFilterMode(int mode);

    // One probe of the form's host and port; nothing while a probe runs or the host is blank.
    void runLiveProbe();
    // Writes the whole log to its export file and offers it; a failure is toasted.
    void exportAudit(bool isJSON);
    void clearAuditLog();
    // Reads the audit log again (it announces no changes).
    void reloadAuditLog();
    void shareClosed();
    void done();

    // The port of the form's text: trimmed, empty gives 443; a decimal number with an optional
    // sign from 0 to 65535 gives itself; anything else gives 443.
    static std::uint16_t probePortNumber(std::string_view text);
    static TLSInspectorState::Card card(const TLSInspectionResult& result);
    // The entries that pass `filterMode`, in their order.
    static std::vector<TLSInspectionResult> filteredResults(std::vector<TLSInspectionResult> all, int filterMode);

private:
    struct PassKey {};

public:
    TLSInspectorPresenter(PassKey, std::shared_ptr<BrowserViewModel> browser, TLSInspector& inspector,
                          ProbeGate probesBlocked, std::function<void()> dismiss);

private:
    void start();
    void followActiveTab();
    void refresh();
    void probeFinished();

    std::shared_ptr<BrowserViewModel> m_browser;
    TLSInspector& m_inspector;
    ProbeGate m_probesBlocked;
    std::function<void()> m_dismiss;

    bool m_appeared = false;
    std::string m_probeHost{defaultProbeHost};
    std::string m_probePort{portPlaceholder};
    bool m_probeViaTor = false;
    bool m_isProbing = false;
    int m_filterMode = 0;
    std::optional<std::filesystem::path> m_shareURL;
    std::vector<TLSInspectionResult> m_auditEntries;

    std::vector<ObservationToken> m_modelObservations;
    std::shared_ptr<BrowserTab> m_followedTab;
    ObservationToken m_tabObservation;
};

} // namespace sorvanite
