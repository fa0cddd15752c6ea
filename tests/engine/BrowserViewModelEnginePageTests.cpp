/*
 * Checks that a tab showing one of the engine's own pages (a block page, a warning or the load
 * error page) still knows the address that was asked for. The tests take a fresh engine, wait for
 * its first load to end, navigate to an address that cannot be shown, and poll the main loop until
 * the engine page has finished loading. Two of them then call refreshNetworkProtectionPolicies(),
 * which puts a new tab in place of the active one, and check that the new tab asks for the same
 * address again.
 */
#include "EngineTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "threat/SpywareIoC.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// The tab shows one of the engine's pages for `address`, with `title` (any title when empty), and
// its load has ended.
bool showsEnginePageFor(const BrowserTab& tab, const std::string& address, const std::string& title)
{
    return tab.showsEnginePage() && tab.enginePageAddress() == address && (title.empty() || tab.title.get() == title)
        && loadEnded(tab);
}

} // namespace

TEST(EnginePageAddressTest, EachEnginePageKeepsItsAddressThroughARebuild)
{
    // One way to end on an engine page. prepare runs after the engine's first load has ended and
    // before navigate(address), so the setting or flag it changes is in force when the address is
    // judged.
    struct Row {
        std::string name;
        // Brings the engine to the point where the page is about to be asked for.
        std::function<void(BrowserViewModel&)> prepare;
        std::string address;
        std::string title;
    };
    LoopbackHttpServer other("127.0.0.2");
    HttpsPageServer classical(HttpsPageServer::Kind::classicalOpenSsl);
    std::string closedAddress = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/gone";
    const std::vector<Row> rows = {
        {"kill switch",
         [](BrowserViewModel& engine) {
             engine.settingsManager->update([](AppSettings& settings) { settings.quantumVPNKillSwitch = true; });
         },
         other.baseURL() + "/blocked", "Blocked: VPN Kill-Switch"},
        {"spyware",
         [](BrowserViewModel& engine) {
             engine.spywareEngine->insert(std::vector{SpywareIoC(IoCType::ipv4, "127.0.0.2", "Loopback Campaign",
                                                                 "Test Feed", "A flagged host.")},
                                          "Test Feed");
         },
         other.baseURL() + "/flagged", "Blocked Spyware IoC"},
        {"downgrade warning",
         [&classical](BrowserViewModel& engine) {
             // The tab must accept the test certificate, or the load would fail on it and end on
             // the error page instead of the downgrade warning.
             engine.hxOnlyEnabled.set(true);
             classical.trustIn(*engine.activeTab());
         },
         classical.address(), "Hx Downgrade Warning"},
        // The error page keeps the tab's title, whatever it was.
        {"error page", [](BrowserViewModel&) {}, closedAddress, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new engine for each row keeps one row's kill switch, flagged host or post-quantum-only
        // mode from deciding the next row's page.
        auto engine = makeTestEngine();
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        row.prepare(*engine);
        engine->navigate(row.address);
        ASSERT_TRUE(runUntil([&] { return showsEnginePageFor(*tab, row.address, row.title); }))
            << tab->title.get() << " " << tab->enginePageAddress().value_or("(none)");

        engine->refreshNetworkProtectionPolicies();
        auto rebuilt = engine->activeTab();
        // The old tab is still held here, so its memory cannot be reused and a differing pointer
        // proves a new tab.
        ASSERT_NE(rebuilt, tab);
        EXPECT_FALSE(rebuilt->isStartPage.get());
        EXPECT_EQ(rebuilt->lastRequestedURL.get(), Url::parse(row.address));
        if (row.name == "downgrade warning") {
            // The new tab's own session does not know the test's authority: the address is asked
            // for again and fails on the certificate, and the error page still names it.
            ASSERT_TRUE(runUntil([&] { return rebuilt->showsEnginePage() && loadEnded(*rebuilt); }));
            EXPECT_EQ(rebuilt->enginePageAddress(), row.address);
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return showsEnginePageFor(*rebuilt, row.address, row.title); }))
            << rebuilt->title.get() << " " << rebuilt->enginePageAddress().value_or("(none)");
    }
}

TEST(EnginePageAddressTest, TheKillSwitchPageLoadsItsAddressOnceTheTunnelProtects)
{
    LoopbackHttpServer other("127.0.0.2");
    other.route("/far", htmlPage("<title>Far page</title><p>far</p>"));
    std::string address = other.baseURL() + "/far";
    auto engine = makeTestEngine();
    // The other host serves plain http only.
    engine->httpsOnlyEnabled.set(false);
    engine->settingsManager->update([](AppSettings& settings) { settings.quantumVPNKillSwitch = true; });
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    engine->navigate(address);
    ASSERT_TRUE(runUntil([&] { return showsEnginePageFor(*tab, address, "Blocked: VPN Kill-Switch"); }));
    EXPECT_FALSE(other.wasRequested("/far"));

    // As the tunnel screen starts the built-in tunnel.
    ASSERT_TRUE(engine->quantumVPNManager->startBuiltInLocalZaraderUzazir());
    // The mode and the relay are stored first, because the refresh that follows rebuilds the tab
    // under the settings it finds. The kill switch itself stays on, so the page loads by the
    // tunnel's protection and not by lifting the block.
    engine->settingsManager->update([](AppSettings& settings) {
        settings.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel;
        settings.quantumVPNUseBuiltInLocalRelay = true;
    });
    engine->refreshNetworkProtectionPolicies();

    auto rebuilt = engine->activeTab();
    // No second navigate() is made: the request for /far comes from the rebuild alone.
    EXPECT_TRUE(runUntil([&] { return other.wasRequested("/far"); }));
    ASSERT_TRUE(runUntil([&] { return rebuilt->urlString.get() == address && rebuilt->title.get() == "Far page"; }))
        << rebuilt->urlString.get() << " " << rebuilt->title.get();
    EXPECT_FALSE(rebuilt->showsEnginePage());
    // Once the real page is shown, the remembered engine page address must be gone, or a later
    // rebuild could mistake the page for a blocked one.
    EXPECT_FALSE(rebuilt->enginePageAddress().has_value());
}

TEST(EnginePageAddressTest, ALoadWebKitRefusesOnItsOwnShowsTheErrorPageWithItsAddress)
{
    // Ports WebKit never connects to: it commits an empty document instead, without a failure.
    for (std::string address : {"http://127.0.0.1:9/", "http://127.0.0.1:25/mail"}) {
        SCOPED_TRACE(address);
        auto engine = makeTestEngine();
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        engine->navigate(address);
        // An empty document would also end its load, so waiting for loadEnded alone would pass too
        // early. The engine page and its address have to be there as well.
        ASSERT_TRUE(runUntil([&] { return tab->showsEnginePage() && tab->enginePageAddress() == address && loadEnded(*tab); }))
            << tab->title.get() << " " << tab->tlsStatusText.get();
        EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);
        EXPECT_TRUE(tab->tlsStatusText.get().starts_with("Navigation failed: ")) << tab->tlsStatusText.get();
        EXPECT_FALSE(tab->isStartPage.get());
        // The empty document must not be taken for the start page, whose status text would hide
        // the failed load.
        EXPECT_NE(tab->tlsStatusText.get(), "Offline Start Page (0 network requests)");
    }
}
