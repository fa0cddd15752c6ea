/*
 * Checks what a tab and its engine show as pages change: the navigation generation, the texts of a
 * search, the browser's internal addresses, and the proxy a tab gets when the tunnel starts, runs
 * or stops. Each test builds its own engine and reads the state either straight after a call, to
 * prove it was set at once, or after running the main loop, to see where it settles. Search
 * services point at loopback addresses, so searches stay on the machine.
 */
#include "EngineTestSupport.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

TEST(BrowserViewModelPageTest, TheGenerationMovesWithEveryPageButNotWithAnInternalPagesOwnCommit)
{
    LoopbackHttpServer server;
    server.route("/web", htmlPage("<p>web</p>"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));

    // Counted from here because the first page has already moved the generation. If it is 1 now,
    // goHome makes it 2 at once, and it must still be 2 after the start page has committed.
    std::uint64_t before = tab->navigationGeneration();
    engine->goHome();
    EXPECT_EQ(tab->navigationGeneration(), before + 1);
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    // Runs work posted by the load, which could otherwise raise the generation after the check.
    flushMainLoop(*engine);
    EXPECT_EQ(tab->navigationGeneration(), before + 1);

    engine->navigate(server.baseURL() + "/web");
    // The second argument is the generation from before the navigation, so the page that is
    // already loaded does not satisfy the wait.
    ASSERT_TRUE(runUntilPageLoaded(*tab, before + 1));
    EXPECT_FALSE(server.requests().empty());
}

TEST(BrowserViewModelPageTest, AnInAppSearchShowsItsPlaceholderThenItsResults)
{
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    engine->navigate("post quantum");
    // These checks run before the main loop does, so navigate itself must set the texts. The query
    // stands in both address fields, not the address of a search service.
    EXPECT_EQ(tab->lastSearchQuery.get(), "post quantum");
    EXPECT_EQ(tab->title.get(), "Search: post quantum");
    EXPECT_EQ(tab->urlString.get(), "post quantum");
    EXPECT_EQ(engine->addressText.get(), "post quantum");
    EXPECT_FALSE(tab->isStartPage.get());
    EXPECT_EQ(tab->tlsStatusText.get(), "Anonymous Search (Zero Cookies / STIX 2.1)\u2026");
    // Every search service points at a closed loopback port: the search ends with no results.
    EXPECT_TRUE(runUntil([&] { return tab->tlsStatusText.get() == "Hx Anon Search \u00B7 0 results"; }));
    EXPECT_EQ(tab->lastSearchQuery.get(), "post quantum");
}

TEST(BrowserViewModelPageTest, InternalAddressesAreAnsweredByTheEngineNeverLoaded)
{
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    engine->navigate("sorvanite-action://open-settings");
    EXPECT_TRUE(runUntil([&] { return engine->activeSheet.get() == ActiveSheet::of(ActiveSheet::Kind::settings); }));

    // The plus sign is read as a space and written back as %20, and the engine parameter also
    // changes the selected provider.
    engine->navigate("hxsearch://search?q=kyber+lattice&engine=brave");
    EXPECT_TRUE(runUntil([&] { return engine->selectedSearchProvider.get() == AnonymousSearchProvider::brave; }));
    // Read without another wait, so the address has to be in place by the time the provider has
    // changed.
    EXPECT_EQ(tab->urlString.get(), "https://127.0.0.1:9/search?q=kyber%20lattice");

    engine->navigate("sorvanite-action://go-home");
    EXPECT_TRUE(runUntil([&] { return tab->isStartPage.get(); }));
}

TEST(BrowserViewModelPageTest, WithTheTunnelRunningANewTabGoesThroughItsLoopbackProxy)
{
    LoopbackHttpServer server;
    server.route("/tunnelled", htmlPage("<p>tunnelled</p>"));
    auto engine = makeTestEngine();
    auto started = engine->quantumVPNManager->startBuiltInLocalZaraderUzazir();
    ASSERT_TRUE(started);
    // The tunnel was started through its manager with no mode set, yet a tab opened afterwards
    // takes its proxy.
    auto tab = engine->openNewTab(*Url::parse(server.baseURL() + "/tunnelled"), true);
    EXPECT_EQ(tab->proxyURI(), "http://127.0.0.1:" + std::to_string(started->second));
    // The page arrives only if the tab answered the proxy's credential.
    EXPECT_TRUE(runUntil([&] { return !server.requests().empty(); }));
    engine->quantumVPNManager->stopBrowserTunnel();
}

TEST(BrowserViewModelPageTest, ALaunchInTunnelModeWithoutAProfileStartsTheBuiltInRelay)
{
    gtk_init();
    auto store = std::make_shared<KeyValueStore>();
    // A temporary manager writes the mode into the shared store before the engine exists, so the
    // engine finds it there at launch, as if saved by an earlier run.
    SettingsManager(store).update([](AppSettings& settings) { settings.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel; });
    BrowserEngineEnvironment environment;
    environment.userDefaults = store;
    environment.searchHosts = loopbackSearchHosts();
    auto engine = BrowserViewModel::create(std::move(environment));

    // Read with no main loop run in between: the relay must already be up when create returns.
    auto proxy = engine->quantumVPNManager->activeBrowserProxyConfiguration();
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(engine->quantumVPNManager->isUsingBuiltInLocalRelay());
    // The first tab is made after the start, on the tunnel's proxy.
    EXPECT_EQ(engine->activeTab()->proxyURI(), proxy->proxyURL());
    // The flag has to agree in three places: the engine's current settings, the store as a new
    // manager reads it, and the settings last applied.
    EXPECT_TRUE(engine->currentSettings().quantumVPNUseBuiltInLocalRelay);
    EXPECT_TRUE(SettingsManager(store).settings().quantumVPNUseBuiltInLocalRelay);
    EXPECT_TRUE(engine->lastAppliedSettings->quantumVPNUseBuiltInLocalRelay);
    // The relay probe ends, whatever its outcome, by raising the revision once.
    EXPECT_TRUE(runUntil([&] { return engine->vpnStatusRevision.get() == 1; }));
    engine->quantumVPNManager->stopBrowserTunnel();
}

TEST(BrowserViewModelPageTest, StoppingTheBuiltInRelayAndRefreshingThePolicies)
{
    // Delayed work runs only when the test asks for it, so the toasts checked below are not
    // cleared first.
    ManualScheduler scheduler;
    auto engine = makeTestEngine(scheduler.scheduler());
    engine->stopLocalTestRelay(); // nothing runs: nothing changes
    EXPECT_EQ(engine->vpnStatusRevision.get(), 0);

    auto started = engine->quantumVPNManager->startBuiltInLocalZaraderUzazir();
    ASSERT_TRUE(started);
    engine->refreshNetworkProtectionPolicies();
    // Starting through the manager leaves the revision at 0; the refresh makes it 1, the stop 2
    // and the second refresh 3.
    EXPECT_EQ(engine->vpnStatusRevision.get(), 1);
    // The active tab is fetched again after each refresh, because a refresh can replace it with a
    // rebuilt one.
    EXPECT_EQ(engine->activeTab()->proxyURI(), "http://127.0.0.1:" + std::to_string(started->second));
    EXPECT_EQ(engine->toastMessage.get(), "Quantum Tunnel (ML-KEM-1024 \u00B7 127.0.0.1:" + std::to_string(started->second) + ") active");

    engine->stopLocalTestRelay();
    EXPECT_EQ(engine->vpnStatusRevision.get(), 2);
    // Stopping removes the proxy configuration at once; the tab's own proxy is checked only after
    // the refresh that follows.
    EXPECT_FALSE(engine->quantumVPNManager->activeBrowserProxyConfiguration());
    engine->refreshNetworkProtectionPolicies();
    EXPECT_EQ(engine->vpnStatusRevision.get(), 3);
    // An empty proxy address means the tab connects directly.
    EXPECT_EQ(engine->activeTab()->proxyURI(), "");
    EXPECT_EQ(engine->toastMessage.get(), "Direct network mode restored");
}
