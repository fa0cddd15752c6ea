/*
 * Drives the tunnel screen: it starts, stops, probes and checks the tunnel, and keeps the chosen
 * mode, profile and companion text in step with the stored settings. Screen changes go through
 * update(), which edits a copy of the state, lets recompute() derive the shown texts from the
 * tunnel manager, and publishes the result. Starting, live checks and imports run on a worker
 * thread, whose returned task applies the outcome on the main executor. Weak references let those
 * tasks outlive the screen, and a busy flag in the state blocks a second run.
 */
#include "presenters/TunnelScreenPresenter.h"
#include "presenters/WorkerThread.h"

#include "base/AtomicFile.h"
#include "base/Bytes.h"
#include "base/UnicodeText.h"
#include "presenters/VaultArchiveFile.h"

#include <array>
#include <utility>

namespace sorvanite {
namespace {

using UnicodeText::graphemePrefix;
using UnicodeText::isValidUtf8;
using UnicodeText::trimmed;

std::string portText(std::uint16_t port)
{
    return std::to_string(port);
}

// The first `count` characters of `text` (whole UTF-8 sequences).
std::string prefixOf(const std::string& text, std::size_t count)
{
    return graphemePrefix(text, count);
}

} // namespace

std::shared_ptr<TunnelScreenPresenter> TunnelScreenPresenter::create(std::shared_ptr<BrowserViewModel> browser,
                                                                     std::shared_ptr<VaultPasteboard> pasteboard,
                                                                     std::function<void()> dismiss)
{
    return create(std::move(browser), std::move(pasteboard), std::move(dismiss), Options{});
}

std::shared_ptr<TunnelScreenPresenter> TunnelScreenPresenter::create(std::shared_ptr<BrowserViewModel> browser,
                                                                     std::shared_ptr<VaultPasteboard> pasteboard,
                                                                     std::function<void()> dismiss, Options options)
{
    // Shared ownership is required, because later calls use weak_from_this() to hand weak
    // references to their background work.
    auto presenter = std::make_shared<TunnelScreenPresenter>(PassKey{}, std::move(browser), std::move(pasteboard),
                                                             std::move(dismiss), std::move(options));
    presenter->start();
    return presenter;
}

TunnelScreenPresenter::TunnelScreenPresenter(PassKey, std::shared_ptr<BrowserViewModel> browser,
                                             std::shared_ptr<VaultPasteboard> pasteboard,
                                             std::function<void()> dismiss, Options options)
    : m_browser(std::move(browser))
    , m_pasteboard(std::move(pasteboard))
    , m_dismiss(std::move(dismiss))
    , m_options(std::move(options))
{
}

// Called once by create(), after construction. The observer captures a bare `this`, so its token
// is kept as a member and must not outlive the presenter.
void TunnelScreenPresenter::start()
{
    // Every change of the counter redraws the screen from the tunnel manager.
    m_revisionObservation = m_browser->vpnStatusRevision.observe([this](std::int64_t) { update([](auto&) {}); });
    update([](auto&) {});
}

// The one place that publishes the state, so derived texts cannot lag behind the fields they come
// from. Observers see a single finished state, not the steps. `change` must not call update()
// itself: the outer copy was taken earlier and would overwrite the inner result.
template<typename Change>
void TunnelScreenPresenter::update(Change&& change)
{
    TunnelScreenState screen = state.get();
    change(screen);
    recompute(screen);
    state.set(std::move(screen));
}

// Fills in every derived field from the manager and the fields already in `screen`. It runs on
// each update, so it only reads the manager and reports no errors.
void TunnelScreenPresenter::recompute(TunnelScreenState& screen) const
{
    const QuantumVPNManager& manager = *m_browser->quantumVPNManager;
    // The running tunnel's profile wins over the typed text, so editing the field does not change
    // what the screen says about the tunnel in use. The text counts only while no tunnel is
    // active.
    std::optional<ZaraderUzazirProfile> profile = manager.activeTunnelProfile();
    if (!profile) {
        // A text that does not parse is not reported while drawing.
        auto parsed = QuantumVPNManager::parseProfile(screen.profileJSON);
        if (parsed)
            profile = std::move(*parsed);
    }
    QuantumVPNStatus status = manager.currentStatus(screen.selectedMode, profile);
    ZaraderUzazirTelemetry telemetry = manager.liveTelemetry();

    // The order matters: real protection is shown first, and the kill switch is named only while
    // protection is missing. With neither, the tunnel is merely inactive.
    if (status.isProtected) {
        screen.statusIcon = "checkmark.shield.fill";
        screen.statusColor = ShellColor::green;
        screen.statusTitle = "Quantum Protected (" + std::string(shortLabel(screen.selectedMode)) + ")";
    } else if (screen.killSwitchEnabled) {
        screen.statusIcon = "xmark.shield.fill";
        screen.statusColor = ShellColor::red;
        screen.statusTitle = "Fail-Closed Kill-Switch Blocking Traffic";
    } else {
        screen.statusIcon = "shield";
        screen.statusColor = ShellColor::orange;
        screen.statusTitle = "Quantum VPN Inactive";
    }
    screen.detailSummary = status.detailSummary;
    screen.telemetryLine = telemetry.isRunning ? std::optional(telemetry.summaryLine()) : std::nullopt;

    // `screen` starts as a copy of the previous state, so the old relay text has to be cleared
    // before deciding whether there is a new one. It needs both an endpoint from the status and a
    // profile for the fingerprint.
    screen.pinnedRelayText.reset();
    if (status.pinnedEndpoint && profile) {
        std::string relayLine;
        // A verified relay hides an earlier error. A round trip of 42 gives "✅ Verified PONG (42
        // ms)", and a missing time is shown as 0.
        if (status.relayVerified)
            relayLine = "✅ Verified PONG (" + std::to_string(status.relayRTTMs.value_or(0)) + " ms)";
        else if (status.lastRelayError)
            relayLine = "⚠️ Relay check: " + *status.lastRelayError;
        else
            relayLine = "Relay not yet probed";
        screen.pinnedRelayText = "Pinned ML-KEM-1024 Relay: " + *status.pinnedEndpoint + "\nSHA-256: " +
                                 prefixOf(profile->serverFingerprintSHA256, 24) + "…\n" + relayLine;
    }

    screen.builtInRelayRunning = manager.isUsingBuiltInLocalRelay();
    screen.browserTunnelRunning = status.browserTunnelRunning;
    screen.builtInToggleTitle = std::string(screen.builtInRelayRunning ? stopBuiltInTitle : enableBuiltInTitle);
    screen.builtInSectionToggleTitle = std::string(screen.builtInRelayRunning ? stopBuiltInTitle : builtInTitle);
    screen.showsVerifyHTTPS = telemetry.isRunning;
    screen.verifyHTTPSTitle = std::string(screen.isVerifyingHTTPS ? verifyingTitle : verifyTitle);
    screen.connectTitle = std::string(screen.browserTunnelRunning ? disconnectTitle : TunnelScreenPresenter::connectTitle);
    screen.probeTitle = std::string(screen.isProbingRelay ? probingTitle : TunnelScreenPresenter::probeTitle);
    // Text made of blanks alone becomes empty here, which copyCompanion() and saveCompanion() take
    // as nothing to share.
    screen.companionQRText = trimmed(screen.wgConfText);
}

// Shows a success or progress line and takes down the last error. The counter rises with each
// report, so the same text reported twice still gives a different state.
void TunnelScreenPresenter::setStatus(std::string text)
{
    update([&](TunnelScreenState& screen) {
        screen.statusMessage = std::move(text);
        screen.errorMessage.reset();
        ++screen.reportCount;
        screen.latestReportIsError = false;
    });
}

// Leaves the status message in place, unlike setStatus(), which clears the error. When both are
// set, latestReportIsError tells which one is newer.
void TunnelScreenPresenter::setError(std::string text)
{
    update([&](TunnelScreenState& screen) {
        screen.errorMessage = std::move(text);
        ++screen.reportCount;
        screen.latestReportIsError = true;
    });
}

namespace {

// Each mode without the browser tunnel beside the same mode with it.
constexpr std::array<std::pair<QuantumVPNMode, QuantumVPNMode>, 2> browserTunnelPairs{{
    {QuantumVPNMode::off, QuantumVPNMode::quantumBrowserTunnel},
    {QuantumVPNMode::wireGuardRosenpass, QuantumVPNMode::dualHybrid},
}};

} // namespace

// Adds the browser tunnel to a mode: off becomes quantumBrowserTunnel and wireGuardRosenpass
// becomes dualHybrid. A mode that already has it comes back unchanged, so promoting twice does no
// harm.
QuantumVPNMode TunnelScreenPresenter::promoted(QuantumVPNMode mode)
{
    for (auto [without, with] : browserTunnelPairs)
        if (mode == without)
            return with;
    return mode;
}

// The reverse of promoted(): dualHybrid falls back to wireGuardRosenpass, so stopping the browser
// tunnel keeps the other half of the choice. A mode without the tunnel stays as it is.
QuantumVPNMode TunnelScreenPresenter::demoted(QuantumVPNMode mode)
{
    for (auto [without, with] : browserTunnelPairs)
        if (mode == with)
            return without;
    return mode;
}

// Compares exactly two spellings; a host written in another way is treated as a remote relay.
bool TunnelScreenPresenter::isLoopbackRelayHost(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost";
}

// `work` runs on the worker thread, and the task it returns runs on the main executor. On false no
// thread was started, so the caller has to clear its busy flag and report the failure itself.
bool TunnelScreenPresenter::startWorker(std::function<MainExecutor::Task()> work)
{
    // The worker holds the engine's executor weakly, never the engine: it must not keep it alive,
    // nor drop the last reference to it on its own thread.
    return startWorkerThread(m_browser->sharedMainExecutor(), std::move(work));
}

void TunnelScreenPresenter::appear()
{
    // The stored settings are loaded the first time only: loading them again would overwrite text
    // typed since then.
    if (std::exchange(m_appeared, true))
        return;
    AppSettings settings = m_browser->settingsManager->settings();
    bool dropStoredProfile = false;
    update([&](TunnelScreenState& screen) {
        screen.selectedMode = settings.quantumVPNMode;
        screen.killSwitchEnabled = settings.quantumVPNKillSwitch;
        auto stored = QuantumVPNManager::parseProfile(settings.zaraderUzazirProfileJSON);
        // A stored profile for a loopback relay is not brought back. connectBrowserTunnel() would
        // treat it as a wish for the built-in relay, and an empty field leads there as well.
        if (stored && isLoopbackRelayHost(stored->host)) {
            screen.profileJSON.clear();
            dropStoredProfile = true;
        } else {
            screen.profileJSON = settings.zaraderUzazirProfileJSON;
        }
        screen.wgConfText = settings.wireGuardCompanionConf;
    });
    // Written after update() has published, so that the change itself touches nothing but the
    // screen.
    if (dropStoredProfile)
        m_browser->settingsManager->update([](AppSettings& s) { s.zaraderUzazirProfileJSON.clear(); });
}

// Stores the choice and applies its effect on the network. A mode that includes the browser tunnel
// does not start one here: connecting does that. Choosing the current mode again does nothing.
void TunnelScreenPresenter::selectMode(QuantumVPNMode mode)
{
    if (mode == state.get().selectedMode)
        return;
    update([&](TunnelScreenState& screen) { screen.selectedMode = mode; });
    m_browser->settingsManager->update([mode](AppSettings& s) { s.quantumVPNMode = mode; });
    // Both the relay and the tunnel are stopped before the policies are refreshed below, so the
    // refresh finds the new mode and no running tunnel.
    if (mode == QuantumVPNMode::off) {
        m_browser->stopLocalTestRelay();
        m_browser->quantumVPNManager->stopBrowserTunnel();
    }
    m_browser->refreshNetworkProtectionPolicies();
}

void TunnelScreenPresenter::setKillSwitchEnabled(bool enabled)
{
    if (enabled == state.get().killSwitchEnabled)
        return;
    update([&](TunnelScreenState& screen) { screen.killSwitchEnabled = enabled; });
    m_browser->settingsManager->update([enabled](AppSettings& s) { s.quantumVPNKillSwitch = enabled; });
    m_browser->refreshNetworkProtectionPolicies();
}

// The typed profile stays on the screen only. It reaches the settings after a successful remote
// start or an import, so unfinished text is not stored.
void TunnelScreenPresenter::setProfileJSON(std::string text)
{
    update([&](TunnelScreenState& screen) { screen.profileJSON = std::move(text); });
}

void TunnelScreenPresenter::setWgConfText(std::string text)
{
    if (text == state.get().wgConfText)
        return;
    // The settings are written first because the next line moves `text` into the screen.
    m_browser->settingsManager->update([&](AppSettings& s) { s.wireGuardCompanionConf = text; });
    update([&](TunnelScreenState& screen) { screen.wgConfText = std::move(text); });
}

void TunnelScreenPresenter::toggleLocalTestRelay()
{
    // While a start is under way its outcome is open, so a toggle now could stop or start the
    // wrong thing.
    if (state.get().isStartingTunnel)
        return;
    // The manager is asked, not the screen, so the toggle follows what is really running.
    if (m_browser->quantumVPNManager->isUsingBuiltInLocalRelay())
        stopBuiltIn();
    else
        startBuiltIn(StartKind::builtInToggle);
}

// Stops the tunnel and takes its share out of the mode, on the screen and in the settings alike.
// The relay flag and the mode are stored in one update, and the policies are refreshed only after
// that.
void TunnelScreenPresenter::stopBuiltIn()
{
    m_browser->quantumVPNManager->stopBrowserTunnel();
    QuantumVPNMode mode = demoted(state.get().selectedMode);
    update([&](TunnelScreenState& screen) { screen.selectedMode = mode; });
    m_browser->settingsManager->update([mode](AppSettings& s) {
        s.quantumVPNUseBuiltInLocalRelay = false;
        s.quantumVPNMode = mode;
    });
    m_browser->refreshNetworkProtectionPolicies();
    setStatus("Stopped Built-In ML-KEM-1024 Quantum Tunnel.");
}

namespace {

// What a successful start leaves in the settings: the relay flag, the stored profile when given,
// and the promoted mode. Returns the mode now stored.
QuantumVPNMode commitStart(SettingsManager& settings, bool builtIn, const std::optional<std::string>& profileJSON)
{
    // A default only: the change below overwrites it with the promoted mode.
    QuantumVPNMode stored = QuantumVPNMode::off;
    settings.update([&](AppSettings& s) {
        // Without a profile, as in a built-in start, the stored one is left alone.
        if (profileJSON)
            s.zaraderUzazirProfileJSON = *profileJSON;
        s.quantumVPNUseBuiltInLocalRelay = builtIn;
        // The mode is promoted from what is stored now, not from a value taken when the start
        // began, so a mode chosen in the meantime is the one built on. A stored wireGuardRosenpass
        // becomes dualHybrid.
        s.quantumVPNMode = TunnelScreenPresenter::promoted(s.quantumVPNMode);
        stored = s.quantumVPNMode;
    });
    return stored;
}

} // namespace

// Starts the relay on this device and the tunnel to it. `kind` changes nothing but the wording of
// the status line.
void TunnelScreenPresenter::startBuiltIn(StartKind kind)
{
    auto manager = m_browser->quantumVPNManager;
    // The work captures its own copy of the manager pointer, so the worker thread needs neither
    // the presenter nor the engine.
    runStart([manager] { return manager->startBuiltInLocalZaraderUzazir(); }, true, std::nullopt,
             [kind](const ZaraderUzazirProfile& relay, std::uint16_t proxyPort) {
                 if (kind == StartKind::builtInConnect)
                     return "✅ Started live Built-In ML-KEM-1024 Tunnel (127.0.0.1:" + portText(proxyPort) +
                            " -> 127.0.0.1:" + portText(relay.port) + "). Probing…";
                 return "✅ Built-In ML-KEM-1024 Tunnel active (Proxy 127.0.0.1:" + portText(proxyPort) +
                        " -> Relay 127.0.0.1:" + portText(relay.port) + "). Probing…";
             });
}

// Starts a tunnel to the relay named in `profile`. `typedText` is what gets stored on success,
// exactly as it stood in the field, with any surrounding blanks.
void TunnelScreenPresenter::startRemote(ZaraderUzazirProfile profile, std::string typedText)
{
    auto manager = m_browser->quantumVPNManager;
    auto startTunnel = m_options.startRemoteTunnel;
    runStart(
        [manager, startTunnel, profile]() -> TunnelResult<std::pair<ZaraderUzazirProfile, std::uint16_t>> {
            // A starter set in the options takes the place of the manager's own.
            auto port = startTunnel ? startTunnel(*manager, profile) : manager->startBrowserTunnel(profile);
            if (!port)
                return std::unexpected(port.error());
            // The profile is paired with the proxy port so that the result has the same shape as a
            // built-in start and runStart() can handle both.
            return std::pair(profile, *port);
        },
        false, std::move(typedText),
        [](const ZaraderUzazirProfile& relay, std::uint16_t proxyPort) {
            return "Started ML-KEM-1024 + X25519 tunnel via 127.0.0.1:" + portText(proxyPort) + " -> " + relay.host +
                   ":" + portText(relay.port) + ". Probing relay…";
        });
}

// The path shared by both kinds of start: mark the screen busy, hold the tabs, start on a worker,
// then store, refresh, report and probe on the main executor. Once the hold has begun, each
// outcome has to end it while the engine lives, either by refreshing the policies or by abandoning
// the change.
void TunnelScreenPresenter::runStart(StartWork work, bool builtIn, std::optional<std::string> storedProfileJSON,
                                     StartedText startedText)
{
    // The manager stops a running tunnel before it starts: after a failure the tabs must leave
    // its proxy's port, which is free by then, and the screen must redraw without it.
    bool wasRunning = m_browser->quantumVPNManager->activeTunnelProfile().has_value();
    update([](TunnelScreenState& screen) { screen.isStartingTunnel = true; });
    // The tunnel reports protection as soon as it runs, before the tabs are on its proxy: they
    // are held from now until they are.
    m_browser->beginNetworkPathChange();
    std::weak_ptr<TunnelScreenPresenter> weakSelf = weak_from_this();
    std::weak_ptr<BrowserViewModel> weakBrowser = m_browser;
    // Everything is captured by value. Naming a member in here would capture `this`, and the
    // presenter may be gone before the worker or its task runs.
    bool started = startWorker([=, work = std::move(work)]() -> MainExecutor::Task {
        auto result = work();
        return [=, result = std::move(result)] {
            auto browser = weakBrowser.lock();
            // Without the engine there are no settings, tabs or policies left to bring in line.
            if (!browser)
                return;
            auto self = weakSelf.lock();
            if (!result) {
                // Clears away whatever a failed start left running before the tabs are dealt with.
                browser->quantumVPNManager->stopBrowserTunnel();
                // If a tunnel ran before, the tabs still point at its proxy and have to be moved
                // by a refresh. If none ran, their path never changed and lifting the hold is
                // enough.
                if (wasRunning)
                    browser->refreshNetworkProtectionPolicies();
                else
                    browser->abandonNetworkPathChange();
                if (self) {
                    // The busy flag falls before the error shows, so the user can try again at
                    // once.
                    self->update([](TunnelScreenState& screen) { screen.isStartingTunnel = false; });
                    self->setError(result.error().description());
                }
                return;
            }
            // The engine's side happens even when the screen has gone.
            QuantumVPNMode stored = commitStart(*browser->settingsManager, builtIn, storedProfileJSON);
            // Comes after the settings are stored, since the policies have to follow the new mode
            // and relay flag.
            browser->refreshNetworkProtectionPolicies();
            if (!self)
                return;
            const auto& [relay, proxyPort] = *result;
            // The stored mode is copied back, so the screen and the settings agree after the
            // promotion.
            self->update([&](TunnelScreenState& screen) {
                screen.isStartingTunnel = false;
                screen.selectedMode = stored;
            });
            self->setStatus(startedText(relay, proxyPort));
            // The status line just set ends in "Probing…"; the probe's own report replaces it.
            self->probeHandshake(relay);
        };
    });
    // The work never ran, so a tunnel that was running still is. Nothing has to be stopped or
    // refreshed, only the hold lifted and the flag cleared.
    if (!started) {
        m_browser->abandonNetworkPathChange();
        update([](TunnelScreenState& screen) { screen.isStartingTunnel = false; });
        setError(std::string(noWorkerThreadText));
    }
}

// Chooses the kind of start from the profile field: empty text toggles the built-in relay, a
// loopback host starts it, and another host starts a remote tunnel. With an empty field and the
// built-in relay running, this therefore stops it.
void TunnelScreenPresenter::connectBrowserTunnel()
{
    if (state.get().isStartingTunnel)
        return;
    std::string typed = state.get().profileJSON;
    std::string text = trimmed(typed);
    if (text.empty()) {
        toggleLocalTestRelay();
        return;
    }
    auto profile = QuantumVPNManager::parseProfile(text);
    // Text that does not parse ends here, before anything is stopped, so a running tunnel keeps
    // going.
    if (!profile) {
        setError(profile.error().description());
        return;
    }
    if (isLoopbackRelayHost(profile->host)) {
        // The field and the stored copy are both emptied, so the loopback profile does not return
        // with the next screen.
        update([](TunnelScreenState& screen) { screen.profileJSON.clear(); });
        m_browser->settingsManager->update([](AppSettings& s) { s.zaraderUzazirProfileJSON.clear(); });
        startBuiltIn(StartKind::builtInConnect);
        return;
    }
    startRemote(std::move(*profile), std::move(typed));
}

// Ends the browser tunnel and leaves the rest of the mode: quantumBrowserTunnel becomes off,
// dualHybrid becomes wireGuardRosenpass.
void TunnelScreenPresenter::disconnect()
{
    // A start under way would store its mode and refresh the policies after this, undoing the
    // disconnect.
    if (state.get().isStartingTunnel)
        return;
    m_browser->stopLocalTestRelay();
    m_browser->quantumVPNManager->stopBrowserTunnel();
    QuantumVPNMode mode = demoted(state.get().selectedMode);
    update([&](TunnelScreenState& screen) { screen.selectedMode = mode; });
    m_browser->settingsManager->update([mode](AppSettings& s) { s.quantumVPNMode = mode; });
    m_browser->refreshNetworkProtectionPolicies();
    setStatus("Stopped In-Browser ML-KEM-1024 Tunnel.");
}

// Probes the relay in the profile field, which need not be the one the running tunnel uses.
void TunnelScreenPresenter::testRelayHandshake()
{
    if (state.get().isProbingRelay)
        return;
    auto profile = QuantumVPNManager::parseProfile(state.get().profileJSON);
    if (!profile) {
        setError(profile.error().description());
        return;
    }
    probeHandshake(*profile);
}

// The check for a probe in progress is left to testRelayHandshake(), so the probe that follows a
// start is not skipped.
void TunnelScreenPresenter::probeHandshake(const ZaraderUzazirProfile& profile)
{
    update([](TunnelScreenState& screen) { screen.isProbingRelay = true; });
    std::weak_ptr<TunnelScreenPresenter> weakSelf = weak_from_this();
    // The completion runs on a tunnel thread; the outcome is applied on the main thread. The
    // manager records it for the relay's endpoint either way. The thread holds the engine's
    // executor weakly, never the engine, so the engine is never released there.
    std::weak_ptr<MainExecutor> weakExecutor = m_browser->sharedMainExecutor();
    m_browser->quantumVPNManager->probeRelayHandshake(
        profile, m_options.probeTimeout, [weakSelf, weakExecutor](TunnelResult<int> result) {
            // With the executor gone there is no main thread to report to, and the outcome is
            // dropped.
            auto executor = weakExecutor.lock();
            if (!executor)
                return;
            executor->post([weakSelf, result = std::move(result)] {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                self->update([](TunnelScreenState& screen) { screen.isProbingRelay = false; });
                if (result)
                    self->setStatus("✅ Verified live ML-KEM-1024 + X25519 PING/PONG handshake in " +
                                    std::to_string(*result) + " ms.");
                else
                    self->setError("Relay probe failed: " + result.error().description());
            });
        });
}

// Makes one request through the running tunnel and reports the status code, the time taken and the
// bytes it added in each direction.
void TunnelScreenPresenter::verifyLiveHTTPS()
{
    if (state.get().isVerifyingHTTPS)
        return;
    update([](TunnelScreenState& screen) { screen.isVerifyingHTTPS = true; });
    auto manager = m_browser->quantumVPNManager;
    std::weak_ptr<TunnelScreenPresenter> weakSelf = weak_from_this();
    std::weak_ptr<BrowserViewModel> weakBrowser = m_browser;
    // The address and timeout are copied out of the options here, because reading m_options inside
    // the worker would need the presenter alive.
    bool started = startWorker([=, url = m_options.liveCheckURL, timeout = m_options.liveCheckTimeout]() -> MainExecutor::Task {
        auto result = manager->verifyLiveHTTPSThroughActiveTunnel(url, timeout);
        return [=, result = std::move(result)] {
            auto browser = weakBrowser.lock();
            // Raised before the screen is looked up, so other observers of the counter redraw
            // after a successful check even when this screen has closed.
            if (browser && result)
                browser->vpnStatusRevision.set(browser->vpnStatusRevision.get() + 1);
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->update([](TunnelScreenState& screen) { screen.isVerifyingHTTPS = false; });
            if (result)
                self->setStatus("✅ Live HTTPS Verified: HTTP " + std::to_string(result->httpStatus) + " in " +
                                std::to_string(result->latencyMs) + " ms · TX +" +
                                ZaraderUzazirTelemetry::formatByteCount(result->bytesTXDelta) + " / RX +" +
                                ZaraderUzazirTelemetry::formatByteCount(result->bytesRXDelta));
            else
                self->setError("HTTPS tunnel test failed: " + result.error().description());
        };
    });
    if (!started) {
        update([](TunnelScreenState& screen) { screen.isVerifyingHTTPS = false; });
        setError("HTTPS tunnel test failed: " + std::string(noWorkerThreadText));
    }
}

void TunnelScreenPresenter::refreshInterfaces()
{
    // Detection runs on the calling thread. Raising the counter afterwards redraws this screen
    // through its own observer as well.
    std::vector<std::string> names = m_browser->quantumVPNManager->detectActiveUTunInterfaces();
    m_browser->vpnStatusRevision.set(m_browser->vpnStatusRevision.get() + 1);
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    setStatus("Detected routable VPN utun: " + (joined.empty() ? std::string("none") : joined));
}

void TunnelScreenPresenter::importProfile(const std::filesystem::path& path)
{
    runImport(path, true);
}

void TunnelScreenPresenter::importCompanion(const std::filesystem::path& path)
{
    runImport(path, false);
}

// Loads a profile or a companion configuration from a file. The worker reads and checks the text,
// and the returned task changes the screen and the settings, so a file that fails a check leaves
// both texts as they were.
void TunnelScreenPresenter::runImport(const std::filesystem::path& path, bool isProfile)
{
    if (state.get().isImporting)
        return;
    update([](TunnelScreenState& screen) { screen.isImporting = true; });
    std::weak_ptr<TunnelScreenPresenter> weakSelf = weak_from_this();
    bool started = startWorker([weakSelf, path, isProfile]() -> MainExecutor::Task {
        // Read and checked off the main thread; a profile is also parsed and pin-checked here.
        std::expected<std::string, std::string> text = std::unexpected(std::string());
        auto bytes = VaultArchiveFile::read(path, maximumImportBytes);
        // The empty error that `text` starts with is replaced in each branch below, so it is never
        // shown.
        if (!bytes)
            text = std::unexpected(std::string(readErrorPrefix) + bytes.error());
        else {
            std::string read(bytes->begin(), bytes->end());
            if (!isValidUtf8(read))
                text = std::unexpected(std::string(readErrorPrefix) + "the file is not UTF-8 text");
            else
                text = std::move(read);
        }
        // Stays empty for a companion file or when the text could not be read. The task below
        // tests both of these before it looks inside.
        std::optional<TunnelResult<ZaraderUzazirProfile>> profile;
        if (text && isProfile)
            profile = QuantumVPNManager::parseProfile(*text);
        return [weakSelf, text = std::move(text), profile = std::move(profile), isProfile] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // Cleared ahead of the checks, so that each early return below leaves the screen ready
            // for another import.
            self->update([](TunnelScreenState& screen) { screen.isImporting = false; });
            if (!text) {
                self->setError(text.error());
                return;
            }
            auto& settings = *self->m_browser->settingsManager;
            // A companion file is taken as it is: beyond the size limit and the UTF-8 check, its
            // content is not examined here.
            if (!isProfile) {
                self->update([&](TunnelScreenState& screen) { screen.wgConfText = *text; });
                settings.update([&](AppSettings& s) { s.wireGuardCompanionConf = *text; });
                self->setStatus("Loaded WireGuard configuration.");
                return;
            }
            if (!*profile) {
                self->setError((*profile).error().description());
                return;
            }
            // The first star opens the optional, the second the parse result, which was checked
            // just above.
            const ZaraderUzazirProfile& parsed = **profile;
            // A profile may bring its own companion configuration. If it has none, or an empty
            // one, the present companion text is kept.
            bool hasCompanion = parsed.wgConfigText && !parsed.wgConfigText->empty();
            self->update([&](TunnelScreenState& screen) {
                // The file's own text is kept, not a rewritten form of the parsed profile, and the
                // same text goes into the settings.
                screen.profileJSON = *text;
                if (hasCompanion)
                    screen.wgConfText = *parsed.wgConfigText;
            });
            settings.update([&](AppSettings& s) {
                s.zaraderUzazirProfileJSON = *text;
                if (hasCompanion)
                    s.wireGuardCompanionConf = *parsed.wgConfigText;
            });
            self->setStatus("Verified pin for '" + parsed.name + "' (" + parsed.host + ":" + portText(parsed.port) +
                            ").");
        };
    });
    // No task will arrive to clear the busy flag, so it is cleared here; otherwise later imports
    // would be ignored.
    if (!started) {
        update([](TunnelScreenState& screen) { screen.isImporting = false; });
        setError(std::string(readErrorPrefix) + std::string(noWorkerThreadText));
    }
}

void TunnelScreenPresenter::reportPickerError(const std::string& description)
{
    setError(description);
}

void TunnelScreenPresenter::copyCompanion()
{
    // The text holds a private key: it goes to the clipboard only, never into a log or a message.
    if (state.get().companionQRText.empty())
        return;
    // A presenter without a pasteboard is allowed; copying then reports an error.
    if (!m_pasteboard) {
        setError(std::string(copyErrorText));
        return;
    }
    // The trimmed text only decides whether there is something to copy. What is copied is the full
    // text as typed.
    m_pasteboard->setString(state.get().wgConfText);
    setStatus(std::string(copiedCompanionText));
}

void TunnelScreenPresenter::saveCompanion(const std::filesystem::path& path)
{
    if (state.get().companionQRText.empty())
        return;
    // `text` may refer into the published state, so it has to be used up before setError() or
    // setStatus() publishes a new one.
    const std::string& text = state.get().wgConfText;
    // Mode 0600 lets only the file's owner read and write it, as the configuration holds a private
    // key.
    auto written = AtomicFile::write(path.parent_path(), path.filename().string(),
                                     asBytes(text), 0600);
    if (!written)
        setError(std::string(saveErrorPrefix) + written.error());
    else
        setStatus(std::string(savedCompanionPrefix) + path.string() + ".");
}

void TunnelScreenPresenter::done()
{
    // The callback may be empty, in which case there is nothing to close.
    if (m_dismiss)
        m_dismiss();
}

} // namespace sorvanite
