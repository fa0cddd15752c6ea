/*
 * Drives TunnelScreenPresenter against a real engine and tunnel manager, with real loopback relays
 * and a pasteboard that records. An action sets a busy flag in the presenter's state, a worker
 * does the slow part, and the result comes back through the main loop into the state, the stored
 * settings and the tabs. Tests therefore act, call waitUntilIdle, then compare all three. Two
 * hooks in Options, startRemoteTunnel and liveCheckURL, let tests force failures, hold a start
 * half way or aim the HTTPS check at a local server.
 */
#include "MainLoop.h"
#include "SheetTestWindow.h"
#include "engine/BrowserViewModel.h"
#include "presenters/TunnelScreenPresenter.h"
#include "base/KeyValueStore.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;

namespace {

class RecordingPasteboard final : public VaultPasteboard {
public:
    // Stores an owned copy, because the view is only sure to be valid during the call.
    void setString(std::string_view text) override { copied.emplace_back(text); }
    std::vector<std::string> copied;
};

// The engine with a tunnel screen presenter on it, as the sheet router makes them.
struct TunnelScreenPresenterTest : ::testing::Test {
    // Each call replaces the observer token, so only the newest presenter is recorded, while seen
    // keeps the messages of earlier ones.
    std::shared_ptr<TunnelScreenPresenter> makePresenter(TunnelScreenPresenter::Options options = {})
    {
        auto presenter = TunnelScreenPresenter::create(browser, pasteboard, [this] { ++dismissals; }, std::move(options));
        // Keeps messages that the final state no longer shows, such as "Probing…", which the
        // probe's result replaces. The observer also runs when other fields change, so a message
        // equal to the last one recorded is skipped.
        statusMessages = presenter->state.observe([this](const TunnelScreenState& state) {
            if (state.statusMessage && (seen.empty() || seen.back() != *state.statusMessage))
                seen.push_back(*state.statusMessage);
        });
        return presenter;
    }

    // Runs the main loop until none of the four jobs is in flight. It relies on an action setting
    // its flag before it returns, and on a start handing over to its probe without a moment in
    // which every flag is clear; otherwise the wait would end too early.
    static void waitUntilIdle(const TunnelScreenPresenter& presenter)
    {
        iterateUntil([&] {
            const auto& state = presenter.state.get();
            return !state.isStartingTunnel && !state.isProbingRelay && !state.isImporting && !state.isVerifyingHTTPS;
        });
    }

    // Returns a snapshot by value, so call it again after each action to see new values.
    AppSettings settings() const { return browser->settingsManager->settings(); }
    void store(const std::function<void(AppSettings&)>& change) { browser->settingsManager->update(change); }

    // The toolkit starts before the engine makes its first tab.
    bool toolkitStarted = (test::initializeToolkit(), true);
    std::shared_ptr<BrowserViewModel> browser = BrowserViewModel::create();
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
    int dismissals = 0;
    std::vector<std::string> seen;
    // Declared last and so destroyed first, while seen, which its observer writes to, is still
    // alive.
    ObservationToken statusMessages;
};

// A profile that pins the keys of a real relay (started and stopped at once on its own manager),
// naming `host`.
ZaraderUzazirProfile pinnedProfile(const std::string& host)
{
    // A separate manager leaves the engine under test without a tunnel.
    QuantumVPNManager manager;
    auto started = manager.startBuiltInLocalZaraderUzazir();
    // Throws because a fatal GoogleTest assertion can be used only in a function returning void.
    // GoogleTest reports the exception as a failure of the calling test.
    if (!started)
        throw std::runtime_error(started.error().description());
    // Copied before the stop. The keys and their pin stay consistent with each other, but nothing
    // listens on the port any more.
    ZaraderUzazirProfile profile = started->first;
    manager.stopBrowserTunnel();
    profile.name = "Test relay";
    // The pin covers the server's public key and not the host, so the profile still verifies under
    // another name.
    profile.host = host;
    return profile;
}

std::filesystem::path writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

// Only the fixed start of the message; the measured time that follows differs from run to run.
constexpr std::string_view verifiedPrefix = "✅ Verified live ML-KEM-1024 + X25519 PING/PONG handshake in ";

} // namespace

TEST(TunnelScreenModes, PromotionDemotionAndLoopbackHosts)
{
    struct Row {
        QuantumVPNMode mode;
        QuantumVPNMode promoted;
        QuantumVPNMode demoted;
    };
    // Promotion adds the browser tunnel to a mode and demotion takes it away, and doing either
    // twice changes nothing more. They are not exact inverses: quantumBrowserTunnel promotes to
    // itself but demotes to off.
    for (const Row& row : std::vector<Row>{
             {QuantumVPNMode::off, QuantumVPNMode::quantumBrowserTunnel, QuantumVPNMode::off},
             {QuantumVPNMode::wireGuardRosenpass, QuantumVPNMode::dualHybrid, QuantumVPNMode::wireGuardRosenpass},
             {QuantumVPNMode::quantumBrowserTunnel, QuantumVPNMode::quantumBrowserTunnel, QuantumVPNMode::off},
             {QuantumVPNMode::dualHybrid, QuantumVPNMode::dualHybrid, QuantumVPNMode::wireGuardRosenpass},
         }) {
        EXPECT_EQ(TunnelScreenPresenter::promoted(row.mode), row.promoted) << displayName(row.mode);
        EXPECT_EQ(TunnelScreenPresenter::demoted(row.mode), row.demoted) << displayName(row.mode);
    }
    for (auto [host, loopback] : std::vector<std::pair<std::string, bool>>{
             {"127.0.0.1", true}, {"localhost", true}, {"LOCALHOST", false}, {"127.0.0.2", false}, {" localhost", false}})
        EXPECT_EQ(TunnelScreenPresenter::isLoopbackRelayHost(host), loopback) << host;
}

TEST_F(TunnelScreenPresenterTest, BuiltInTunnelStartsOnAWorkerPromotesProbesAndStops)
{
    auto presenter = makePresenter();
    presenter->appear();
    EXPECT_EQ(presenter->state.get().statusTitle, "Quantum VPN Inactive");
    EXPECT_FALSE(presenter->state.get().showsVerifyHTTPS);
    std::int64_t revision = browser->vpnStatusRevision.get();

    presenter->toggleLocalTestRelay();
    // The flag is up before toggleLocalTestRelay returns, while the start itself runs on a worker.
    // Without that, the wait below could end before the work began.
    EXPECT_TRUE(presenter->state.get().isStartingTunnel);
    waitUntilIdle(*presenter);

    const TunnelScreenState& state = presenter->state.get();
    EXPECT_EQ(state.selectedMode, QuantumVPNMode::quantumBrowserTunnel);
    EXPECT_EQ(settings().quantumVPNMode, QuantumVPNMode::quantumBrowserTunnel);
    EXPECT_TRUE(settings().quantumVPNUseBuiltInLocalRelay);
    EXPECT_GT(browser->vpnStatusRevision.get(), revision);
    // One start gives at least two messages, the start itself and then the probe's result. By now
    // the state holds only the second, so the first is read from seen.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(seen[0].starts_with("✅ Built-In ML-KEM-1024 Tunnel active (Proxy 127.0.0.1:")) << seen[0];
    EXPECT_TRUE(seen[0].ends_with("). Probing…")) << seen[0];
    EXPECT_TRUE(state.statusMessage->starts_with(verifiedPrefix)) << *state.statusMessage;
    EXPECT_EQ(state.errorMessage, std::nullopt);
    EXPECT_EQ(state.statusTitle, "Quantum Protected (ML-KEM Tunnel)");
    EXPECT_EQ(state.builtInToggleTitle, "Stop Built-In Tunnel");
    EXPECT_EQ(state.builtInSectionToggleTitle, "Stop Built-In Tunnel");
    EXPECT_EQ(state.connectTitle, "Disconnect");
    EXPECT_TRUE(state.showsVerifyHTTPS);
    ASSERT_TRUE(state.pinnedRelayText.has_value());
    EXPECT_TRUE(state.pinnedRelayText->starts_with("Pinned ML-KEM-1024 Relay: 127.0.0.1:")) << *state.pinnedRelayText;
    EXPECT_TRUE(state.pinnedRelayText->find("\n✅ Verified PONG (") != std::string::npos) << *state.pinnedRelayText;

    // The kill switch is committed; "Off" stops the tunnel and the card says what blocks.
    presenter->setKillSwitchEnabled(true);
    EXPECT_TRUE(settings().quantumVPNKillSwitch);
    // With the kill switch on and no tunnel, the status must report blocking. Once the switch is
    // off too, the same stopped tunnel reads as inactive.
    presenter->selectMode(QuantumVPNMode::off);
    EXPECT_EQ(settings().quantumVPNMode, QuantumVPNMode::off);
    EXPECT_FALSE(browser->quantumVPNManager->activeTunnelProfile().has_value());
    EXPECT_EQ(presenter->state.get().statusTitle, "Fail-Closed Kill-Switch Blocking Traffic");
    presenter->setKillSwitchEnabled(false);
    EXPECT_EQ(presenter->state.get().statusTitle, "Quantum VPN Inactive");
    EXPECT_FALSE(presenter->state.get().showsVerifyHTTPS);
    EXPECT_EQ(presenter->state.get().builtInToggleTitle, "Enable Built-In ML-KEM Tunnel");

    // Started and stopped by the toggle.
    presenter->toggleLocalTestRelay();
    waitUntilIdle(*presenter);
    ASSERT_TRUE(browser->quantumVPNManager->isUsingBuiltInLocalRelay());
    // A stop takes effect before the call returns, unlike a start, so no wait is needed. The mode
    // drops from quantumBrowserTunnel to off.
    presenter->toggleLocalTestRelay();
    EXPECT_FALSE(browser->quantumVPNManager->activeTunnelProfile().has_value());
    EXPECT_EQ(presenter->state.get().statusMessage, "Stopped Built-In ML-KEM-1024 Quantum Tunnel.");
    EXPECT_EQ(presenter->state.get().selectedMode, QuantumVPNMode::off);
    // Stopping by the toggle also clears the stored choice of the built-in relay, whereas
    // disconnect keeps it.
    EXPECT_FALSE(settings().quantumVPNUseBuiltInLocalRelay);

    presenter->refreshInterfaces();
    // Only the prefix is compared, since the rest depends on the interfaces of the machine running
    // the test.
    EXPECT_TRUE(presenter->state.get().statusMessage->starts_with("Detected routable VPN utun: "));
}

TEST_F(TunnelScreenPresenterTest, StartsPromoteAndDisconnectDemotesFromEachStoredMode)
{
    struct Row {
        QuantumVPNMode stored;
        QuantumVPNMode afterStart;
        QuantumVPNMode afterDisconnect;
    };
    // The rows share one engine, and each ends disconnected, so the next begins without a tunnel.
    // The dualHybrid row shows that a disconnect demotes the current mode and does not restore the
    // stored one: it ends at wireGuardRosenpass.
    for (const Row& row : std::vector<Row>{
             {QuantumVPNMode::wireGuardRosenpass, QuantumVPNMode::dualHybrid, QuantumVPNMode::wireGuardRosenpass},
             {QuantumVPNMode::dualHybrid, QuantumVPNMode::dualHybrid, QuantumVPNMode::wireGuardRosenpass},
             {QuantumVPNMode::off, QuantumVPNMode::quantumBrowserTunnel, QuantumVPNMode::off},
         }) {
        SCOPED_TRACE(displayName(row.stored));
        // Written before the presenter is made, because appear is what loads the stored mode into
        // the screen.
        store([&](AppSettings& s) { s.quantumVPNMode = row.stored; });
        auto presenter = makePresenter();
        presenter->appear();
        EXPECT_EQ(presenter->state.get().selectedMode, row.stored);
        // Connect with an empty editor starts the built-in tunnel.
        presenter->connectBrowserTunnel();
        waitUntilIdle(*presenter);
        ASSERT_TRUE(browser->quantumVPNManager->isUsingBuiltInLocalRelay());
        EXPECT_EQ(presenter->state.get().selectedMode, row.afterStart);
        EXPECT_EQ(settings().quantumVPNMode, row.afterStart);
        presenter->disconnect();
        EXPECT_EQ(presenter->state.get().statusMessage, "Stopped In-Browser ML-KEM-1024 Tunnel.");
        EXPECT_EQ(presenter->state.get().selectedMode, row.afterDisconnect);
        EXPECT_EQ(settings().quantumVPNMode, row.afterDisconnect);
        EXPECT_TRUE(settings().quantumVPNUseBuiltInLocalRelay);
        EXPECT_FALSE(browser->quantumVPNManager->activeTunnelProfile().has_value());
    }
}

TEST_F(TunnelScreenPresenterTest, ConnectTreatsLocalhostAsBuiltInAndCapitalsAsARemoteRelay)
{
    auto presenter = makePresenter();
    presenter->appear();
    presenter->setProfileJSON(pinnedProfile("localhost").toJson().dump());
    presenter->connectBrowserTunnel();
    // A loopback host means the built-in relay, so connect empties the editor and the stored
    // profile at once, before the worker is done.
    EXPECT_EQ(presenter->state.get().profileJSON, "");
    EXPECT_EQ(settings().zaraderUzazirProfileJSON, "");
    waitUntilIdle(*presenter);
    ASSERT_TRUE(browser->quantumVPNManager->isUsingBuiltInLocalRelay());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().starts_with("✅ Started live Built-In ML-KEM-1024 Tunnel (127.0.0.1:")) << seen.front();

    // The same name in capitals is a remote relay: the manager's own relay stops, so the probe of
    // the profile's (now closed) port fails.
    auto remote = browser->quantumVPNManager->activeTunnelProfile().value();
    remote.host = "LOCALHOST";
    // The surrounding blanks must not stop the text from parsing, yet the settings must later hold
    // it exactly as typed.
    std::string typed = "  " + remote.toJson().dump() + "\n";
    presenter->setProfileJSON(typed);
    presenter->connectBrowserTunnel();
    waitUntilIdle(*presenter);
    EXPECT_FALSE(browser->quantumVPNManager->isUsingBuiltInLocalRelay());
    // A failed probe does not stop the tunnel; it stays active with the relay marked as failing
    // its check.
    ASSERT_TRUE(browser->quantumVPNManager->activeTunnelProfile().has_value());
    EXPECT_EQ(browser->quantumVPNManager->activeTunnelProfile()->host, "LOCALHOST");
    EXPECT_EQ(settings().zaraderUzazirProfileJSON, typed);
    EXPECT_FALSE(settings().quantumVPNUseBuiltInLocalRelay);
    // The start's message stays in place when the probe fails, because the failure goes to
    // errorMessage. Both lines stand side by side.
    EXPECT_TRUE(presenter->state.get().statusMessage->starts_with("Started ML-KEM-1024 + X25519 tunnel via 127.0.0.1:"));
    EXPECT_TRUE(presenter->state.get().statusMessage->ends_with(" -> LOCALHOST:" + std::to_string(remote.port) +
                                                                ". Probing relay…"));
    ASSERT_TRUE(presenter->state.get().errorMessage.has_value());
    EXPECT_TRUE(presenter->state.get().errorMessage->starts_with("Relay probe failed: "));
    EXPECT_TRUE(presenter->state.get().pinnedRelayText->find("⚠️ Relay check: ") != std::string::npos);

    // A text that does not parse is reported as it stands; the handshake test does the same.
    presenter->setProfileJSON("{");
    presenter->connectBrowserTunnel();
    // A parse error is found before any worker starts, so it replaces the probe's error without a
    // wait.
    EXPECT_FALSE(presenter->state.get().errorMessage->starts_with("Relay probe failed: "));
    std::string parseError = *presenter->state.get().errorMessage;
    EXPECT_TRUE(parseError.starts_with("Invalid Quantum Tunnel profile: ")) << parseError;
    presenter->testRelayHandshake();
    EXPECT_EQ(presenter->state.get().errorMessage, parseError);
}

TEST_F(TunnelScreenPresenterTest, AFailedStartThatStoppedARunningTunnelRefreshesTheTabsAndTheStatus)
{
    TunnelScreenPresenter::Options options;
    // Replaces the manager's remote start. The built-in start does not go through this hook, so
    // the first tunnel below still comes up.
    options.startRemoteTunnel = [](QuantumVPNManager& manager, const ZaraderUzazirProfile&) -> TunnelResult<std::uint16_t> {
        // As the manager does: whatever runs is stopped before the new start fails.
        manager.stopBrowserTunnel();
        return std::unexpected(QuantumVPNError::proxyStartFailed("no listener"));
    };
    auto presenter = makePresenter(std::move(options));
    presenter->appear();
    presenter->toggleLocalTestRelay();
    waitUntilIdle(*presenter);
    ASSERT_TRUE(browser->quantumVPNManager->isUsingBuiltInLocalRelay());
    // Copied, since the state changes while the text is needed for comparison at the end.
    std::string status = *presenter->state.get().statusMessage;

    auto remote = browser->quantumVPNManager->activeTunnelProfile().value();
    // This spelling takes the remote path and so reaches the hook; "localhost" would start the
    // built-in relay again.
    remote.host = "LOCALHOST";
    presenter->setProfileJSON(remote.toJson().dump());
    std::int64_t revision = browser->vpnStatusRevision.get();
    presenter->connectBrowserTunnel();
    waitUntilIdle(*presenter);

    EXPECT_FALSE(browser->quantumVPNManager->activeTunnelProfile().has_value());
    // The tabs were rebuilt off the dead proxy port, and the screen redrew without the tunnel.
    EXPECT_EQ(browser->vpnStatusRevision.get(), revision + 1);
    EXPECT_EQ(browser->quantumVPNManager->activeBrowserProxyConfiguration(), std::nullopt);
    const auto& state = presenter->state.get();
    EXPECT_EQ(state.errorMessage, TunnelFailure(QuantumVPNError::proxyStartFailed("no listener")).description());
    // A failed start leaves the earlier status message alone and reports only through
    // errorMessage.
    EXPECT_EQ(state.statusMessage, status);
    EXPECT_FALSE(state.showsVerifyHTTPS);
    EXPECT_EQ(state.connectTitle, "Connect Tunnel");
    // The mode was promoted by the first, successful start. A failed one neither promotes nor
    // demotes, and it does not store the typed profile.
    EXPECT_EQ(settings().quantumVPNMode, QuantumVPNMode::quantumBrowserTunnel);
    EXPECT_EQ(settings().zaraderUzazirProfileJSON, "");
}

TEST_F(TunnelScreenPresenterTest, NoTabGoesDirectWhileAStartingTunnelAlreadyReportsProtection)
{
    // The kill switch is off and the mode already a tunnel mode: the status reads protected as
    // soon as the worker has started the tunnel, before the tabs are put on its proxy.
    store([](AppSettings& s) { s.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel; });
    // Two signals hold the start half way: the worker fulfils started once the tunnel runs, then
    // waits on checked while the main thread inspects the tabs.
    std::promise<void> started;
    std::promise<void> checked;
    std::future<void> startedFuture = started.get_future();
    // A shared_future can be copied into the hook's lambda, which a plain future cannot.
    std::shared_future<void> checkedFuture = checked.get_future().share();
    TunnelScreenPresenter::Options options;
    // The given profile serves only to reach this hook; the tunnel started is the built-in one.
    // The promise is captured by reference, so the test must wait for the worker before its locals
    // go.
    options.startRemoteTunnel = [&started, checkedFuture](QuantumVPNManager& manager,
                                                          const ZaraderUzazirProfile&) -> TunnelResult<std::uint16_t> {
        auto result = manager.startBuiltInLocalZaraderUzazir();
        // Signalled before the result is examined, so the main thread wakes even if the start
        // failed.
        started.set_value();
        checkedFuture.wait();
        if (!result)
            return std::unexpected(result.error());
        return result->second;
    };
    auto presenter = makePresenter(std::move(options));
    presenter->appear();
    presenter->setProfileJSON(pinnedProfile("127.0.0.3").toJson().dump());
    presenter->connectBrowserTunnel();

    // Polls with a zero timeout inside the main loop, because a blocking wait would keep the loop
    // from turning.
    iterateUntil([&] { return startedFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(browser->quantumVPNManager->currentStatus(QuantumVPNMode::quantumBrowserTunnel, std::nullopt).isProtected);
    for (const auto& tab : browser->tabs.get()) {
        // An empty proxy address alone would let the tab connect directly; the hold checked next
        // is what keeps it from loading in this interval.
        EXPECT_EQ(tab->proxyURI(), "");
        EXPECT_TRUE(tab->isHeldByKillSwitch());
    }
    // Must come before the wait below, since the worker is blocked until then and the starting
    // flag could not clear.
    checked.set_value();
    waitUntilIdle(*presenter);

    // On the tunnel's proxy now, and no longer held.
    auto proxy = browser->quantumVPNManager->activeBrowserProxyConfiguration();
    ASSERT_TRUE(proxy);
    // The list is read again, because putting the tabs on a proxy may replace them.
    for (const auto& tab : browser->tabs.get()) {
        EXPECT_EQ(tab->proxyURI(), proxy->proxyURL());
        EXPECT_FALSE(tab->isHeldByKillSwitch());
    }
}

TEST_F(TunnelScreenPresenterTest, AFailedStartFromAStoppedTunnelReleasesTheTabs)
{
    TunnelScreenPresenter::Options options;
    // Fails without touching the manager, so nothing was running before and nothing is after. The
    // earlier failing start stopped a live tunnel first.
    options.startRemoteTunnel = [](QuantumVPNManager&, const ZaraderUzazirProfile&) -> TunnelResult<std::uint16_t> {
        return std::unexpected(QuantumVPNError::proxyStartFailed("no listener"));
    };
    auto presenter = makePresenter(std::move(options));
    presenter->appear();
    // Held as a shared_ptr so that the later comparison tells whether it is the very same tab
    // object and not a rebuilt one.
    auto tab = browser->activeTab();
    presenter->setProfileJSON(pinnedProfile("127.0.0.3").toJson().dump());
    presenter->connectBrowserTunnel();
    // The hold is set before connect returns. No loop turn lies between, so the worker's failure
    // cannot have released it yet.
    EXPECT_TRUE(tab->isHeldByKillSwitch());
    waitUntilIdle(*presenter);
    // Nothing changed: the same tab, direct again.
    EXPECT_EQ(browser->activeTab(), tab);
    EXPECT_FALSE(tab->isHeldByKillSwitch());
}

TEST_F(TunnelScreenPresenterTest, AppearLoadsTheStoredValuesOncePerPresentation)
{
    std::string loopbackProfile = pinnedProfile("127.0.0.1").toJson().dump();
    store([&](AppSettings& s) {
        s.quantumVPNMode = QuantumVPNMode::wireGuardRosenpass;
        s.quantumVPNKillSwitch = true;
        s.zaraderUzazirProfileJSON = loopbackProfile;
        s.wireGuardCompanionConf = "[Interface]\nAddress = 10.8.0.2/32\n";
    });
    auto presenter = makePresenter();
    presenter->appear();
    EXPECT_EQ(presenter->state.get().selectedMode, QuantumVPNMode::wireGuardRosenpass);
    EXPECT_TRUE(presenter->state.get().killSwitchEnabled);
    // A stored profile that names a loopback host is dropped when the screen appears, and the copy
    // in the settings is cleared with it.
    EXPECT_EQ(presenter->state.get().profileJSON, "");
    EXPECT_EQ(settings().zaraderUzazirProfileJSON, "");
    EXPECT_EQ(presenter->state.get().wgConfText, "[Interface]\nAddress = 10.8.0.2/32\n");
    EXPECT_EQ(presenter->state.get().statusTitle, "Fail-Closed Kill-Switch Blocking Traffic");

    store([](AppSettings& s) { s.zaraderUzazirProfileJSON = "{ not a profile"; });
    // The same presenter does not load again on a second appear, so the new stored text must not
    // show. A new presenter does load it, and keeps it unchanged although it does not parse.
    presenter->appear();
    EXPECT_EQ(presenter->state.get().profileJSON, "");
    auto second = makePresenter();
    second->appear();
    EXPECT_EQ(second->state.get().profileJSON, "{ not a profile");
    EXPECT_EQ(settings().zaraderUzazirProfileJSON, "{ not a profile");
}

TEST_F(TunnelScreenPresenterTest, ImportsReadRegularUtf8FilesUpToOneMebibyte)
{
    test::TemporaryDirectory folder;
    // Names under .invalid are reserved and never resolve, so the profile points at no real relay.
    ZaraderUzazirProfile withCompanion = pinnedProfile("relay.invalid");
    withCompanion.wgConfigText = "[Interface]\nAddress = 10.9.0.2/32\n";
    ZaraderUzazirProfile mismatched = pinnedProfile("relay.invalid");
    // Well formed, with 64 hex digits, but not the hash of the profile's key, so the import must
    // fail on the pin and not on parsing.
    mismatched.serverFingerprintSHA256 = std::string(64, 'a');
    // Indented on purpose: the text differs from a compact dump, so the comparison below shows
    // that the file's own text is kept and not a re-serialised one.
    std::string goodText = withCompanion.toJson().dump(2);
    auto presenter = makePresenter();
    presenter->appear();

    struct Row {
        std::filesystem::path file;
        bool isProfile;
        std::string expectedPrefix;
        bool isError;
    };
    // Opening a FIFO for reading normally blocks until a writer comes. The import must refuse it
    // as not a regular file instead of hanging.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    // The failing rows come first, so each can be compared with an unchanged editor, and the last
    // row replaces the companion text set by the good profile. The big file is one byte over the
    // limit, 1048577 bytes. In the Latin-1 file the byte E9 is followed by a quote, which is not
    // valid UTF-8. The folder itself stands for a path that is not a file.
    std::vector<Row> rows{
        {writeFile(folder.path() / "mismatch.hxvpn", mismatched.toJson().dump()), true,
         "Server public-key fingerprint pin mismatch! Expected aaaaaaaaaaaaaaaa…, got ", true},
        {writeFile(folder.path() / "text.hxvpn", "not a profile"), true, "Invalid Quantum Tunnel profile: ", true},
        {writeFile(folder.path() / "partial.hxvpn", "{\"name\":\"relay\",\"host\":\"relay.invalid\"}"), true,
         "Invalid Quantum Tunnel profile: ", true},
        {writeFile(folder.path() / "big.hxvpn", std::string(1024 * 1024 + 1, ' ')), true, "Read error: ", true},
        {writeFile(folder.path() / "latin1.hxvpn", "{\"name\":\"caf\xe9\"}"), true, "Read error: ", true},
        {folder.path() / "fifo", true, "Read error: ", true},
        {folder.path(), false, "Read error: ", true},
        {writeFile(folder.path() / "good.hxvpn", goodText), true, "Verified pin for 'Test relay' (relay.invalid:", false},
        {writeFile(folder.path() / "wg0.conf", "[Peer]\nEndpoint = 192.0.2.1:51820\n"), false,
         "Loaded WireGuard configuration.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.filename().string());
        // A copy and not a reference, because the state is compared with it after the import has
        // run.
        auto before = presenter->state.get();
        if (row.isProfile)
            presenter->importProfile(row.file);
        else
            presenter->importCompanion(row.file);
        waitUntilIdle(*presenter);
        const auto& state = presenter->state.get();
        const auto& line = row.isError ? state.errorMessage : state.statusMessage;
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE(line->starts_with(row.expectedPrefix)) << *line;
        if (row.isError) {
            EXPECT_EQ(state.profileJSON, before.profileJSON);
            EXPECT_EQ(state.wgConfText, before.wgConfText);
        } else {
            // Success must also clear the error left by the rows before it.
            EXPECT_EQ(state.errorMessage, std::nullopt);
        }
        if (row.file.filename() == "big.hxvpn") {
            // The prefix is the same for every read error, so this tells the size limit from the
            // other causes.
            EXPECT_NE(line->find("file too large"), std::string::npos) << *line;
        }
        if (row.file.filename() == "good.hxvpn") {
            EXPECT_EQ(state.profileJSON, goodText);
            EXPECT_EQ(settings().zaraderUzazirProfileJSON, goodText);
            // A companion configuration inside the profile fills its own editor and setting as
            // well.
            EXPECT_EQ(state.wgConfText, *withCompanion.wgConfigText);
            EXPECT_EQ(settings().wireGuardCompanionConf, *withCompanion.wgConfigText);
        }
    }
    EXPECT_EQ(settings().wireGuardCompanionConf, "[Peer]\nEndpoint = 192.0.2.1:51820\n");
    // The import starts nothing.
    EXPECT_FALSE(browser->quantumVPNManager->activeTunnelProfile().has_value());
}

TEST_F(TunnelScreenPresenterTest, CompanionTextIsCommittedPerChangeAndLeavesOnlyByCopyOrSaveAs)
{
    test::TemporaryDirectory folder;
    auto presenter = makePresenter();
    presenter->appear();
    // Text made only of blanks is stored as typed but counts as empty for use: there is no QR
    // text, and copying does nothing.
    presenter->setWgConfText(" \n  \n");
    EXPECT_EQ(settings().wireGuardCompanionConf, " \n  \n");
    EXPECT_EQ(presenter->state.get().companionQRText, "");
    presenter->copyCompanion();
    EXPECT_TRUE(pasteboard->copied.empty());

    // The leading newline tells the two treatments apart: the QR text is trimmed at both ends,
    // while the setting, the clipboard and the saved file keep every byte.
    std::string text = "\n[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n";
    presenter->setWgConfText(text);
    EXPECT_EQ(settings().wireGuardCompanionConf, text);
    EXPECT_EQ(presenter->state.get().companionQRText,
              "[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
    presenter->copyCompanion();
    EXPECT_EQ(pasteboard->copied, std::vector<std::string>{text});

    auto file = folder.path() / "wg0.conf";
    presenter->saveCompanion(file);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the permission bits are compared; st_mode also carries the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    EXPECT_EQ(presenter->state.get().errorMessage, std::nullopt);

    // The parent folder does not exist, so the save has to fail.
    presenter->saveCompanion(folder.path() / "missing" / "wg0.conf");
    ASSERT_TRUE(presenter->state.get().errorMessage.has_value());
    EXPECT_TRUE(presenter->state.get().errorMessage->starts_with("Save failed: "));
    // The private key never reaches a message.
    EXPECT_EQ(presenter->state.get().errorMessage->find("yAnz5TF"), std::string::npos);
    presenter->done();
    EXPECT_EQ(dismissals, 1);

    // The stored settings (which hold the key) are private to the user: the folder 0700, each
    // file 0600.
    auto settingsFolder = KeyValueStore::standardFolder();
    ASSERT_TRUE(settingsFolder.has_value());
    struct stat folderInfo {};
    ASSERT_EQ(::stat(settingsFolder->c_str(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
    bool keyStored = false;
    for (const auto& entry : std::filesystem::directory_iterator(*settingsFolder)) {
        struct stat fileInfo {};
        ASSERT_EQ(::stat(entry.path().c_str(), &fileInfo), 0);
        // Checks that group and others have no access at all, whatever bits the owner has.
        EXPECT_EQ(fileInfo.st_mode & 0077, 0u) << entry.path();
        std::ifstream stored(entry.path(), std::ios::binary);
        // Gathered over all files, since it does not matter which of them holds the text.
        keyStored |= std::string(std::istreambuf_iterator<char>(stored), {}).find("yAnz5TF") != std::string::npos;
    }
    // Checked in both directions: the key is on disk when preferences are persisted, and in none
    // of the files when they are not.
    EXPECT_EQ(keyStored, settings().persistPreferencesLocally);
}

TEST_F(TunnelScreenPresenterTest, LiveHttpsCheckCrossesTheRunningTunnel)
{
    test::LoopbackHttpServer server;
    // Answers with 204 and an empty body, which the success message must later quote as HTTP 204.
    server.route("/check", {204, "", {}, false});
    test::TestCertificateAuthority authority;
    // Terminates TLS in front of the plain HTTP server, so the check makes a real HTTPS request
    // without an outside host.
    test::LoopbackTlsFrontend tls(server.port(), authority.serverCertificateFile(), authority.serverKeyFile());
    // OpenSSL reads this variable for its default trusted certificates, so the check accepts the
    // test authority. It is set before any check runs, and the object must live until the last one
    // ends.
    test::ScopedEnvironmentVariable trust("SSL_CERT_FILE", authority.caFile().string());
    TunnelScreenPresenter::Options options;
    options.liveCheckURL = "https://" + tls.hostAndPort() + "/check";
    auto presenter = makePresenter(std::move(options));
    presenter->appear();

    // The server is reachable here, but no tunnel runs. The check must report that and not fall
    // back to a direct connection.
    presenter->verifyLiveHTTPS();
    waitUntilIdle(*presenter);
    ASSERT_TRUE(presenter->state.get().errorMessage.has_value());
    EXPECT_EQ(*presenter->state.get().errorMessage,
              "HTTPS tunnel test failed: Quantum loopback proxy failed: In-Browser Quantum Tunnel is not running. Start "
              "the tunnel first.");

    presenter->toggleLocalTestRelay();
    waitUntilIdle(*presenter);
    // Read after the start has settled, so the refreshes made by the start do not count towards
    // the single step expected from the check.
    std::int64_t revision = browser->vpnStatusRevision.get();
    presenter->verifyLiveHTTPS();
    EXPECT_EQ(presenter->state.get().verifyHTTPSTitle, "Testing…");
    waitUntilIdle(*presenter);
    const auto& state = presenter->state.get();
    ASSERT_TRUE(state.statusMessage.has_value());
    EXPECT_TRUE(state.statusMessage->starts_with("✅ Live HTTPS Verified: HTTP 204 in ")) << *state.statusMessage;
    // The byte counts vary from run to run, so only the labels around them are compared.
    EXPECT_NE(state.statusMessage->find(" ms · TX +"), std::string::npos);
    EXPECT_NE(state.statusMessage->find(" / RX +"), std::string::npos);
    EXPECT_EQ(state.errorMessage, std::nullopt);
    EXPECT_EQ(state.verifyHTTPSTitle, "Verify HTTPS");
    EXPECT_EQ(browser->vpnStatusRevision.get(), revision + 1);
}

TEST_F(TunnelScreenPresenterTest, AResultAfterThePresenterIsGoneWritesOnlyIntoTheServices)
{
    auto presenter = makePresenter();
    presenter->appear();
    // Only begins the start; the presenter is destroyed below while the work is still under way.
    presenter->toggleLocalTestRelay();
    std::weak_ptr<TunnelScreenPresenter> weak = presenter;
    // Ends the recording before the presenter that owns the observed state goes away.
    statusMessages = {};
    presenter.reset();
    // Expires at once, so the running start holds no strong reference to its presenter; a captured
    // shared_ptr would keep it alive until the end.
    EXPECT_TRUE(weak.expired());
    // The start still completes in the engine: the mode is promoted and the tabs refreshed.
    iterateUntil([&] { return settings().quantumVPNMode == QuantumVPNMode::quantumBrowserTunnel; });
    EXPECT_TRUE(browser->quantumVPNManager->isUsingBuiltInLocalRelay());

    // A probe whose screen has gone is still recorded for the relay's endpoint.
    auto relay = browser->quantumVPNManager->activeTunnelProfile().value();
    auto probing = makePresenter();
    // Called without appear, since the probe takes the relay to test as an argument. The profile
    // is a local copy and stays valid after the presenter is gone.
    probing->probeHandshake(relay);
    statusMessages = {};
    probing.reset();
    // With no presenter left to ask, the outcome is read from the manager, which must report this
    // relay as verified.
    iterateUntil([&] {
        return browser->quantumVPNManager->currentStatus(QuantumVPNMode::quantumBrowserTunnel, relay).relayVerified;
    });
}
