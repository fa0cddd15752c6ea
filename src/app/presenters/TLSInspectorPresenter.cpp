/*
 * Turns the active tab's latest handshake, the audit log and the probe form's fields into one
 * state value for the view. A setter, a tab observer or a finished probe changes a member, and
 * refresh() then rebuilds and publishes the whole state. The log is held as a copy that
 * reloadAuditLog() renews, so code that changes the store has to reload before the change shows. A
 * probe runs from runLiveProbe() through the inspector to probeFinished(), with m_isProbing
 * keeping a second one from starting meanwhile.
 */
#include "presenters/TLSInspectorPresenter.h"

#include "base/TorProxy.h"
#include "base/UnicodeText.h"

#include <charconv>

namespace sorvanite {

std::shared_ptr<TLSInspectorPresenter> TLSInspectorPresenter::create(std::shared_ptr<BrowserViewModel> browser,
                                                                     TLSInspector& inspector, ProbeGate probesBlocked,
                                                                     std::function<void()> dismiss)
{
    // make_shared needs a public constructor; the PassKey argument, a private type, steers callers
    // to create(), which also runs start().
    auto presenter = std::make_shared<TLSInspectorPresenter>(PassKey{}, std::move(browser), inspector,
                                                             std::move(probesBlocked), std::move(dismiss));
    presenter->start();
    return presenter;
}

TLSInspectorPresenter::TLSInspectorPresenter(PassKey, std::shared_ptr<BrowserViewModel> browser,
                                             TLSInspector& inspector, ProbeGate probesBlocked,
                                             std::function<void()> dismiss)
    : m_browser(std::move(browser))
    , m_inspector(inspector)
    , m_probesBlocked(std::move(probesBlocked))
    , m_dismiss(std::move(dismiss))
{
}

TLSInspectorPresenter::ProbeGate TLSInspectorPresenter::killSwitchGate(const std::shared_ptr<BrowserViewModel>& browser)
{
    // The gate holds the browser weakly and so does not keep it alive. Once the browser is gone it
    // answers true, which refuses the probe.
    return [weakBrowser = std::weak_ptr<BrowserViewModel>(browser)] {
        auto vm = weakBrowser.lock();
        // An empty host is no loopback name: the engine answers for every other host.
        return !vm || vm->killSwitchBlocks({}, vm->currentSettings());
    };
}

void TLSInspectorPresenter::start()
{
    auto& vm = *m_browser;
    // The callbacks capture this without owning it, so they must not run after the presenter has
    // gone; their tokens are kept as members for that reason.
    auto tabsChanged = [this] {
        followActiveTab();
        refresh();
    };
    m_modelObservations.push_back(vm.tabs.observe([tabsChanged](const auto&) { tabsChanged(); }));
    m_modelObservations.push_back(vm.activeTabID.observe([tabsChanged](const Uuid&) { tabsChanged(); }));
    followActiveTab();
    // Ends in refresh(), so the state is filled before create() returns.
    reloadAuditLog();
}

void TLSInspectorPresenter::followActiveTab()
{
    auto tab = m_browser->activeTab();
    // The tab list can change while the active tab stays the same; the existing subscription is
    // then kept.
    if (tab == m_followedTab)
        return;
    // Owning the followed tab keeps its address from being reused, so the comparison above cannot
    // mistake a new tab for the old one. With no active tab an empty token replaces the old
    // subscription.
    m_followedTab = tab;
    m_tabObservation = tab ? tab->latestTLSResult.observe([this](const auto&) { refresh(); }) : ObservationToken{};
}

void TLSInspectorPresenter::appear()
{
    if (m_appeared)
        return;
    // A second run would overwrite what the user has since typed or switched.
    m_appeared = true;
    m_probeViaTor = m_browser->torEnabled.get();
    if (auto tab = m_browser->activeTab()) {
        const auto& result = tab->latestTLSResult.get();
        if (result && !result->host.empty())
            m_probeHost = result->host;
    }
    reloadAuditLog();
}

void TLSInspectorPresenter::setProbeHost(std::string host)
{
    m_probeHost = std::move(host);
    refresh();
}

void TLSInspectorPresenter::setProbePort(std::string port)
{
    m_probePort = std::move(port);
    refresh();
}

void TLSInspectorPresenter::setProbeViaTor(bool viaTor)
{
    m_probeViaTor = viaTor;
    refresh();
}

void TLSInspectorPresenter::setFilterMode(int mode)
{
    m_filterMode = mode;
    refresh();
}

std::uint16_t TLSInspectorPresenter::probePortNumber(std::string_view text)
{
    auto trimmed = UnicodeText::trimmedView(text);
    if (trimmed.empty())
        return defaultProbePort;
    bool negative = false;
    if (trimmed.front() == '+' || trimmed.front() == '-') {
        negative = trimmed.front() == '-';
        trimmed.remove_prefix(1);
    }
    // Only digits after the sign; from_chars alone would accept a second sign or stop early.
    if (trimmed.empty() || trimmed.find_first_not_of("0123456789") != std::string_view::npos)
        return defaultProbePort;
    unsigned long value = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // "+8080" gives 8080 and "-0" gives 0, while "-5", "70000" and a number too long for unsigned
    // long all give 443.
    if (error != std::errc{} || end != trimmed.data() + trimmed.size() || value > 65535 || (negative && value != 0))
        return defaultProbePort;
    return static_cast<std::uint16_t>(value);
}

void TLSInspectorPresenter::runLiveProbe()
{
    // The same condition as probeButtonEnabled in refresh(), checked again here so that a call
    // made past a disabled button starts nothing.
    if (m_isProbing || UnicodeText::trimmedView(m_probeHost).empty())
        return;
    auto settings = m_browser->currentSettings();
    auto port = probePortNumber(m_probePort);
    bool loopback = TorProxy::isLoopbackHost(UnicodeText::trimmedView(m_probeHost));
    // An empty gate blocks nothing. The loopback test comes first because the gate takes no host
    // and answers only for the others.
    if (!loopback && m_probesBlocked && m_probesBlocked()) {
        m_browser->showToast(std::string(probeBlockedText));
        return;
    }
    // Set before inspect(), so that the callback is what clears it however soon it comes. Only
    // probeFinished() resets it, so the form stays locked until the inspector reports back.
    m_isProbing = true;
    refresh();
    std::weak_ptr<TLSInspectorPresenter> weakSelf = weak_from_this();
    // The engine's own path: Tor's proxy when asked, else the tunnel's loopback proxy while it
    // runs; a blocked path gives a result that says so.
    auto path = m_browser->outboundNetworkPath(UnicodeText::trimmedView(m_probeHost), m_probeViaTor, settings);
    m_inspector.inspect(m_probeHost, port, path, m_browser->auditStore,
                        [weakSelf](TLSInspectionResult) {
                            // The result is already in the audit log; a screen that is still
                            // shown reads it again.
                            if (auto self = weakSelf.lock())
                                self->probeFinished();
                        });
}

void TLSInspectorPresenter::probeFinished()
{
    // Cleared before the reload, whose refresh() publishes the flag and the new entries together.
    m_isProbing = false;
    reloadAuditLog();
}

void TLSInspectorPresenter::exportAudit(bool isJSON)
{
    const auto& store = *m_browser->auditStore;
    const auto& folder = m_browser->temporaryFolder();
    auto written = isJSON ? store.writeJSONExport(folder) : store.writeCSVExport(folder);
    if (!written) {
        m_browser->showToast(std::string(exportFailedPrefix) + written.error());
        return;
    }
    // Stays in every published state until shareClosed() resets it.
    m_shareURL = *written;
    reloadAuditLog();
}

void TLSInspectorPresenter::clearAuditLog()
{
    m_browser->auditStore->clear();
    reloadAuditLog();
}

void TLSInspectorPresenter::reloadAuditLog()
{
    // Filter changes work on this copy without reading the store.
    m_auditEntries = m_browser->auditStore->allResults();
    refresh();
}

void TLSInspectorPresenter::shareClosed()
{
    m_shareURL.reset();
    refresh();
}

void TLSInspectorPresenter::done()
{
    // The sheet may end this presenter; the callback is copied so that it outlives the call.
    auto dismissSheet = m_dismiss;
    // The callback must not be empty, since calling an empty std::function throws.
    dismissSheet();
}

std::vector<TLSInspectionResult> TLSInspectorPresenter::filteredResults(std::vector<TLSInspectionResult> all,
                                                                        int filterMode)
{
    if (filterMode == 1 || filterMode == 2)
        std::erase_if(all, [filterMode](const TLSInspectionResult& result) {
            // Mode 1 drops entries that are not post-quantum and mode 2 drops those that are. Any
            // other mode, such as 0, skips this and keeps everything.
            return result.isPostQuantum != (filterMode == 1);
        });
    return all;
}

TLSInspectorState::Card TLSInspectorPresenter::card(const TLSInspectionResult& result)
{
    std::optional<std::string> flags;
    // A retried handshake through Tor gives "HRR Tor SOCKS5"; with neither flag the line stays
    // unset.
    if (result.isHelloRetryRequest || result.viaTor)
        flags = std::string(result.isHelloRetryRequest ? "HRR " : "") + (result.viaTor ? "Tor SOCKS5" : "");
    return {
        .id = result.id,
        .hostLine = result.host + ":" + std::to_string(result.port),
        .badgeText = result.isPostQuantum ? "POST-QUANTUM" : "CLASSICAL",
        .color = result.isPostQuantum ? ShellColor::green : ShellColor::orange,
        .keyExchangeLine = result.keyExchangeGroup + " (" + result.keyExchangeHex() + ") · " + result.tlsVersion,
        .detailLine = result.ciphersuite + " · " + result.certSummary,
        .flagsLine = std::move(flags),
        .errorLine = result.errorMessage,
    };
}

void TLSInspectorPresenter::refresh()
{
    TLSInspectorState next;
    if (auto tab = m_browser->activeTab(); tab && tab->latestTLSResult.get())
        next.activeTabCard = card(*tab->latestTLSResult.get());
    next.probeHost = m_probeHost;
    next.probePort = m_probePort;
    next.probeViaTor = m_probeViaTor;
    next.isProbing = m_isProbing;
    next.probeButtonEnabled = !m_isProbing && !UnicodeText::trimmedView(m_probeHost).empty();
    next.probeButtonTitle = std::string(m_isProbing ? probingTitle : probeTitle);
    next.filterMode = m_filterMode;
    // The entries are passed by value, so filtering leaves m_auditEntries whole and going back to
    // mode 0 shows them all again.
    for (const auto& result : filteredResults(m_auditEntries, m_filterMode))
        next.auditCards.push_back(card(result));
    // Counts the cards left after filtering: five entries with two post-quantum ones give "Audit
    // Log (2)" in mode 1.
    next.auditHeader = "Audit Log (" + std::to_string(next.auditCards.size()) + ")";
    next.shareURL = m_shareURL;
    state.set(std::move(next));
}

} // namespace sorvanite
