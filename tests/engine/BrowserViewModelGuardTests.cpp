/*
 * Drives a whole engine against loopback servers and checks what its guards do to a navigation:
 * block it, upgrade it to https, strip its parameters, stop it at a warning or let it through. A
 * test sets the engine's switches and the tab's trusted certificate first, then navigates and
 * polls the main loop with runUntil, since loads and TLS probes finish asynchronously. Results are
 * read from the tab's observable fields and from the servers' request logs, which show whether an
 * address was really asked for. Waiting for the first load to end keeps its events out of the
 * navigation under test.
 */
#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackPort.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"
#include "threat/SpywareIoC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// Opens the server's page in the engine's active tab and waits for the probe's verdict.
std::shared_ptr<BrowserTab> probedTab(const HttpsPageServer& server, BrowserViewModel& engine)
{
    // Trust is given before navigating so that the page's handshake succeeds. The wait uses EXPECT
    // because GoogleTest's ASSERT macros return without a value and so cannot be used in a
    // function that returns a tab. After a timeout the caller still gets the tab, without a
    // result.
    auto tab = engine.activeTab();
    server.trustIn(*tab);
    engine.navigate(server.address());
    EXPECT_TRUE(runUntil([&] { return tab->latestTLSResult.get().has_value(); }));
    return tab;
}

// Opens the server's page in the engine's active tab with post-quantum-only mode on.
std::shared_ptr<BrowserTab> postQuantumOnlyVisit(const HttpsPageServer& server, BrowserViewModel& engine)
{
    // The mode is set before the visit so that it applies to this page's probe. The function
    // returns without waiting, and callers choose the state they need: the warning's title or its
    // host.
    engine.hxOnlyEnabled.set(true);
    auto tab = engine.activeTab();
    server.trustIn(*tab);
    engine.navigate(server.address());
    return tab;
}

} // namespace

// --- Navigation policy -----------------------------------------------------------------------------

TEST(BrowserViewModelGuardTest, TheKillSwitchBlocksANonLoopbackHostWithTheTunnelOffAndPassesLoopback)
{
    LoopbackHttpServer server;
    server.route("/near", htmlPage("<p>near</p>"));
    auto engine = makeTestEngine();
    turnKillSwitchOn(*engine);
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));

    // The same port on another loopback address: the two navigations differ in host and path, and
    // the host decides between block page and load.
    engine->navigate("http://127.0.0.2:" + std::to_string(server.port()) + "/far");
    ASSERT_TRUE(runUntil([&] { return tab->title.get() == "Blocked: VPN Kill-Switch"; }));
    EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);

    // This second visit also shows that a tab standing on a block page can still navigate on.
    engine->navigate(server.baseURL() + "/near");
    EXPECT_TRUE(runUntil([&] { return server.wasRequested("/near"); }));
    EXPECT_FALSE(server.wasRequested("/far"));
}

TEST(BrowserViewModelGuardTest, AFlaggedHostGetsTheBlockPageAndOneLogEntry)
{
    auto engine = makeTestEngine();
    engine->spywareEngine->insert(
        std::vector{SpywareIoC(IoCType::ipv4, "127.0.0.2", "Loopback Campaign", "Test Feed", "A flagged host.")},
        "Test Feed");
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));

    // Nothing has to listen on this port, as the flag is on the host and the block comes before a
    // connection.
    engine->navigate("http://127.0.0.2:9/spy");
    ASSERT_TRUE(runUntil([&] { return tab->title.get() == "Blocked Spyware IoC"; }));
    EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    // Work still queued on the main loop runs before the log is read, so a second entry for the
    // same visit would be counted.
    flushMainLoop(*engine);
    auto detections = engine->spywareEngine->allDetections();
    // A fatal check, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections.front().action(), "Blocked Navigation");
    EXPECT_EQ(detections.front().target(), "http://127.0.0.2:9/spy");
}

TEST(BrowserViewModelGuardTest, HttpOnANonLoopbackHostIsUpgradedOnceAndTheMemoryGoesAtTheNextCommit)
{
    LoopbackHttpServer server;
    server.route("/after", htmlPage("<p>after</p>"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    Recorder<std::string> statusTexts(tab->tlsStatusText);

    engine->navigate("http://127.0.0.2:9/plain");
    ASSERT_TRUE(runUntil([&] { return statusTexts.saw("Upgraded http:// \u2192 https:// (127.0.0.2)"); }));
    EXPECT_TRUE(tab->reissued.contains("https://127.0.0.2:9/plain"));
    ASSERT_TRUE(runUntil([&] { return tab->isPendingEngineLoad("https://127.0.0.2:9/plain"); }));

    // Loopback pages are never upgraded; their commit ends the re-issue memory. The wait is for
    // that commit (it raises the tab's navigation generation), not only for the request.
    auto generationBefore = tab->navigationGeneration();
    // The generation was read before this call, so the wait below cannot be met by a page that had
    // already loaded.
    engine->navigate(server.baseURL() + "/after");
    ASSERT_TRUE(runUntilPageLoaded(*tab, generationBefore));
    EXPECT_TRUE(server.wasRequested("/after"));
    EXPECT_EQ(tab->urlString.get(), server.baseURL() + "/after");
    EXPECT_FALSE(tab->reissued.contains("https://127.0.0.2:9/plain"));
    EXPECT_EQ(tab->tlsStatusText.get(), BrowserViewModel::noTLSStatusText);
}

TEST(BrowserViewModelGuardTest, ALiveTabsUpgradeFollowsTheHttpsOnlySwitchBothWays)
{
    LoopbackHttpServer far("127.0.0.2");
    far.route("/plain", htmlPage("<p>plain</p>"));
    far.route("/again", htmlPage("<p>again</p>"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    // The upgrade list reaches the open tab once its compilation has ended.
    ASSERT_TRUE(runUntil([&] { return tab->httpsRuleList() != nullptr && loadEnded(*tab); }));
    // Kept to show later that switching the mode on again gives the tab the same list and not a
    // newly compiled one.
    auto upgradeRules = tab->httpsRuleList();

    // Off: the same tab drops the list at once and loads the plain address as it is.
    engine->httpsOnlyEnabled.set(false);
    // Checked without running the main loop in between: the switch has to reach the open tab
    // synchronously, or a navigation made right after it would still be upgraded.
    EXPECT_EQ(tab->httpsRuleList(), nullptr);
    engine->navigate(far.baseURL() + "/plain");
    // All three conditions are needed. loadEnded is already true from the earlier page, and the
    // request alone does not show that the page was committed.
    ASSERT_TRUE(runUntil([&] {
        return far.wasRequested("/plain") && loadEnded(*tab) && tab->urlString.get() == far.baseURL() + "/plain";
    }));
    EXPECT_EQ(tab->tlsStatusText.get(), BrowserViewModel::noTLSStatusText);

    // On again: the list comes back and the next plain address is upgraded, never asked for.
    Recorder<std::string> statusTexts(tab->tlsStatusText);
    engine->httpsOnlyEnabled.set(true);
    EXPECT_EQ(tab->httpsRuleList(), upgradeRules);
    engine->navigate(far.baseURL() + "/again");
    ASSERT_TRUE(runUntil([&] { return statusTexts.saw("Upgraded http:// \u2192 https:// (127.0.0.2)"); }));
    // The plain server cannot answer TLS: the upgraded load ends on the error page.
    ASSERT_TRUE(runUntil([&] { return tab->showsEnginePage() && loadEnded(*tab); }));
    EXPECT_FALSE(far.wasRequested("/again"));
    // The switch must work in place: still one tab, and the same object as at the start, so no
    // rebuild has taken place.
    ASSERT_EQ(engine->tabs->size(), 1u);
    EXPECT_EQ(engine->activeTab(), tab);
}

TEST(BrowserViewModelGuardTest, AServerSendingHttpsBackToHttpGetsOneReissueThenTheLoopErrorPage)
{
    // https://127.0.0.2:<port>/loop answers with a redirect to the same address over http://.
    TestCertificateAuthority authority;
    LoopbackHttpServer backend;
    LoopbackTlsFrontend frontend(backend.port(), authority.serverCertificateFile(), authority.serverKeyFile(),
                                 "127.0.0.2");
    // The address carries the frontend's port, so its upgraded form reaches the frontend. The path
    // is then http /loop, upgraded to https /loop, a 301 back to http /loop, and there the engine
    // stops instead of upgrading again.
    const std::string plain = "http://" + frontend.hostAndPort() + "/loop";
    LoopbackHttpServer::Response backToPlain;
    backToPlain.status = 301;
    backToPlain.headers = {{"Location", plain}};
    backend.route("/loop", backToPlain);
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    // Without this trust the https load would fail on the certificate before the redirect could be
    // received, and another error would be shown.
    trustCertificateIn(*tab, authority.serverCertificateFile(), "127.0.0.2");
    Recorder<std::string> statusTexts(tab->tlsStatusText);

    engine->navigate(plain);
    const std::string message(NavigationDecision::ShowUpgradeLoopError::message);
    ASSERT_TRUE(runUntil([&] {
        return tab->showsEnginePage() && tab->tlsStatusText.get() == "Navigation failed: " + message && loadEnded(*tab);
    })) << tab->tlsStatusText.get();
    EXPECT_TRUE(statusTexts.saw("Upgraded http:// \u2192 https:// (127.0.0.2)"));
    // One re-issue of the address: the https page was asked for exactly once.
    EXPECT_EQ(std::ranges::count_if(backend.requests(), [](const auto& request) { return request.target == "/loop"; }), 1);
    // The status text and the page are separate outputs, so the message is also looked for in the
    // document. The script's boolean comes back as the text "true".
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "document.body.innerText.includes('" + message + "')"), "true");
    EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);
}

TEST(BrowserViewModelGuardTest, AnUpgradedLoadToAClosedPortEndsAtTheErrorPage)
{
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    Recorder<std::string> statusTexts(tab->tlsStatusText);
    const std::string closed = "127.0.0.2:" + std::to_string(closedLoopbackPort());

    // The upgrade is seen first and the failure second, which shows that the error page belongs to
    // the https load and that the engine does not fall back to http.
    engine->navigate("http://" + closed + "/nothing");
    ASSERT_TRUE(runUntil([&] { return statusTexts.saw("Upgraded http:// \u2192 https:// (127.0.0.2)"); }));
    ASSERT_TRUE(runUntil([&] {
        return tab->showsEnginePage() && tab->tlsStatusText.get().starts_with("Navigation failed: ") && loadEnded(*tab);
    })) << tab->tlsStatusText.get();
    EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);
}

TEST(BrowserViewModelGuardTest, TrackingParametersAreStrippedBeforeTheRequest)
{
    LoopbackHttpServer server;
    server.route("/article", htmlPage("<p>article</p>"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));

    // utm_source is removed and id stays, so /article?utm_source=mail&id=7 reaches the server as
    // /article?id=7. Checking both forms shows that the original was not sent before the cleaned
    // one.
    engine->navigate(server.baseURL() + "/article?utm_source=mail&id=7");
    ASSERT_TRUE(runUntil([&] { return server.wasRequested("/article?id=7"); }));
    EXPECT_FALSE(server.wasRequested("/article?utm_source=mail&id=7"));
}

TEST(BrowserViewModelGuardTest, ALinkWithTargetBlankOpensASelectedTab)
{
    LoopbackHttpServer server;
    server.route("/opener", htmlPage("<a id=\"away\" href=\"/opened\" target=\"_blank\">away</a>"));
    server.route("/opened", htmlPage("<p>opened</p>"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    // The click below comes from a script, which WebKit treats as a pop-up unless allowed.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(tab->webView()), TRUE);
    auto generationBefore = tab->navigationGeneration();
    engine->navigate(server.baseURL() + "/opener");
    // The link has to exist before the script clicks it, so the opener page must have finished
    // loading.
    ASSERT_TRUE(runUntilPageLoaded(*tab, generationBefore));
    ASSERT_EQ(tab->urlString.get(), server.baseURL() + "/opener");

    // The click's result is not needed: the new tab is the sign that it worked, so no callback is
    // passed.
    webkit_web_view_evaluate_javascript(tab->webView(), "document.getElementById('away').click()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return engine->tabs->size() == 2; }));
    // The new tab is appended at the end and becomes the active one, while the opener keeps its
    // own page.
    EXPECT_EQ(engine->activeTabID.get(), engine->tabs->back()->id);
    EXPECT_TRUE(runUntil([&] { return server.wasRequested("/opened"); }));
    EXPECT_EQ(tab->urlString.get(), server.baseURL() + "/opener");
}

// --- Load events and the TLS gate ------------------------------------------------------------------

TEST(BrowserViewModelGuardTest, AClassicalServerIsBadgedClassical)
{
    HttpsPageServer server(HttpsPageServer::Kind::classicalOpenSsl);
    auto engine = makeTestEngine();
    auto tab = probedTab(server, *engine);
    EXPECT_EQ(tab->securityState.get(), SecurityState::classical);
    EXPECT_TRUE(tab->tlsStatusText.get().starts_with("Classical TLS: ")) << tab->tlsStatusText.get();
    // The probe's result goes to the audit store as well as to the tab.
    EXPECT_FALSE(engine->auditStore->allResults().empty());
}

TEST(BrowserViewModelGuardTest, PostQuantumOnlyModeStopsAClassicalPageAtTheWarning)
{
    HttpsPageServer server(HttpsPageServer::Kind::classicalOpenSsl);
    auto engine = makeTestEngine();
    auto tab = postQuantumOnlyVisit(server, *engine);
    ASSERT_TRUE(runUntil([&] { return tab->title.get() == "Hx Downgrade Warning"; }));
    EXPECT_EQ(tab->securityState.get(), SecurityState::classical);
    // The title can change before the warning page has loaded, so its end is awaited before the
    // host is read. The badge stays classical, not blocked, because the connection itself worked.
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && tab->showsEnginePage(); }));
    EXPECT_EQ(tab->downgradeWarningHost(), "127.0.0.1");
}

TEST(BrowserViewModelGuardTest, ProceedAnywayOnTheWarningLoadsThePageAndTheHostStaysAllowed)
{
    HttpsPageServer server(HttpsPageServer::Kind::classicalOpenSsl);
    auto engine = makeTestEngine();
    auto tab = postQuantumOnlyVisit(server, *engine);
    // The load must have ended too, since the next step clicks a link inside the warning's
    // document.
    ASSERT_TRUE(runUntil([&] { return tab->downgradeWarningHost() == "127.0.0.1" && loadEnded(*tab); }));
    EXPECT_TRUE(engine->allowedClassicalHosts->empty());

    // The warning's own link, clicked in the warning page.
    auto generation = tab->navigationGeneration();
    // The trailing true gives the script a value to return. It would not be reached if the link
    // were missing, because click() on null throws.
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "document.querySelector('a.proceed').click(); true"), "true");
    // The status text can read "Classical TLS: " from the earlier visit already, so a match counts
    // only once the navigation generation has passed the given one.
    auto pageShownAgain = [&](std::uint64_t after) {
        return tab->navigationGeneration() > after && tab->tlsStatusText.get().starts_with("Classical TLS: ")
            && loadEnded(*tab);
    };
    ASSERT_TRUE(runUntil([&] { return pageShownAgain(generation); })) << tab->tlsStatusText.get();
    // Proceeding adds the host to the engine's set, which was empty before the click. The badge
    // checked below stays classical: the exception lets the page load and does not raise its
    // rating.
    EXPECT_TRUE(engine->allowedClassicalHosts->contains("127.0.0.1"));
    EXPECT_EQ(tab->urlString.get(), server.address());
    EXPECT_FALSE(tab->showsEnginePage());
    EXPECT_EQ(tab->securityState.get(), SecurityState::classical);
    EXPECT_NE(tab->title.get(), "Hx Downgrade Warning");

    // A later visit in the same launch goes straight to the page.
    generation = tab->navigationGeneration();
    // The generation was read anew just before this, so the page already on show cannot satisfy
    // the wait. No click is made this time, and the host's entry alone lets the page through.
    engine->navigate(server.address());
    ASSERT_TRUE(runUntil([&] { return pageShownAgain(generation); })) << tab->tlsStatusText.get();
    EXPECT_FALSE(tab->showsEnginePage());
    EXPECT_FALSE(tab->downgradeWarningHost().has_value());
    EXPECT_NE(tab->title.get(), "Hx Downgrade Warning");
}

TEST(BrowserViewModelGuardTest, TheNodePostQuantumPeerIsBadgedPostQuantum)
{
    HttpsPageServer server(HttpsPageServer::Kind::postQuantumNode);
    auto engine = makeTestEngine();
    auto tab = probedTab(server, *engine);
    EXPECT_EQ(tab->securityState.get(), SecurityState::postQuantum);
    // The full text is compared because the named group, not just the badge, is what the user is
    // told.
    EXPECT_EQ(tab->tlsStatusText.get(), "Hx-TLS: X25519MLKEM768 (0x11EC)");
}

TEST(BrowserViewModelGuardTest, ALateClassicalResultAfterTheNextCommitChangesNothing)
{
    LoopbackHttpServer plain;
    plain.route("/next", htmlPage("<p>next</p>"));
    HttpsPageServer server(HttpsPageServer::Kind::classicalOpenSsl);
    auto executor = std::make_shared<HoldingExecutor>();
    // The engine gets the executor at creation, and the test keeps its own reference so that it
    // can hold and release the probe's answer.
    auto engine = makeTestEngine({}, executor);
    engine->hxOnlyEnabled.set(true);
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    server.trustIn(*tab);

    // The probe's answer waits in the executor while the tab commits the next page.
    executor->hold();
    engine->navigate(server.address());
    // A stored audit result shows that the probe has finished, while its answer to the tab is
    // still held. Navigating before this point could leave no late answer to test.
    ASSERT_TRUE(runUntil([&] { return !engine->auditStore->allResults().empty(); }));
    engine->navigate(plain.baseURL() + "/next");
    ASSERT_TRUE(runUntil([&] { return tab->tlsStatusText.get() == BrowserViewModel::noTLSStatusText; }));
    // The release comes after the next page's commit, and the flush then delivers the old answer.
    // Without the flush the checks below could pass merely because the answer had not arrived yet.
    executor->release();
    flushMainLoop(*engine);

    // In post-quantum-only mode a classical answer applied now would replace the plain page with
    // the downgrade warning. The tab has to keep the state of the page it committed last.
    EXPECT_EQ(tab->securityState.get(), SecurityState::neutral);
    EXPECT_FALSE(tab->latestTLSResult.get().has_value());
    EXPECT_EQ(tab->tlsStatusText.get(), BrowserViewModel::noTLSStatusText);
    EXPECT_NE(tab->title.get(), "Hx Downgrade Warning");
}

TEST(BrowserViewModelGuardTest, AScriptedPageCannotAllowItsOwnHost)
{
    LoopbackHttpServer server;
    // The frame's navigation is decided before the page's load event, which asks for /loaded.
    server.route("/self-allow",
                 htmlPage("<iframe src=\"sorvanite-allow-classical://proceed?url=https%3A%2F%2F127.0.0.2%2F\"></iframe>"
                          "<script>onload = () => fetch('/loaded');</script>"));
    server.route("/loaded", htmlPage("ok"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    engine->navigate(server.baseURL() + "/self-allow");
    ASSERT_TRUE(runUntil([&] { return server.wasRequested("/loaded"); }));
    // By now the frame's navigation has been decided, and the flush runs what it may have queued,
    // so an allowance would be visible in the set.
    flushMainLoop(*engine);
    // The same kind of allowance works from the warning page's own link. Here the page that asks
    // is ordinary web content, so the set must stay empty.
    EXPECT_TRUE(engine->allowedClassicalHosts->empty());
    EXPECT_EQ(tab->urlString.get(), server.baseURL() + "/self-allow");
}

// --- The web process extension ----------------------------------------------------------------------

// A tab whose extension folder lacks the module would load pages whose requests nothing holds to
// HTTPS-only and the stripping of tracking parameters: it loads none, and its error page says why.
TEST(BrowserViewModelGuardTest, WithoutItsWebProcessExtensionATabLoadsNoPageAndSaysWhy)
{
    // The cases vary the page's scheme and whether the folder exists at all. A missing folder and
    // an empty one must give the same refusal.
    struct Case {
        const char* name;
        bool filePage;
        bool folderExists;
    } const cases[] = {
        {"web page, empty folder", false, true},
        {"file page, empty folder", true, true},
        {"web page, no folder", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.route("/page", htmlPage("<p>loaded</p>"));
        server.route("/pixel", htmlPage(""));
        TemporaryDirectory scratch;
        const auto extensions = scratch.path() / "web-process-extensions";
        if (c.folderExists)
            std::filesystem::create_directory(extensions);
        // The file page names an image on the server, so that even a page read from disk would
        // leave a request in the log if it were loaded.
        std::string address = server.baseURL() + "/page";
        if (c.filePage) {
            auto file = scratch.path() / "page.html";
            std::ofstream(file) << "<img src=\"" << server.baseURL() << "/pixel\">";
            address = "file://" + file.string();
        }
        // The engine is created directly here because the extension folder must be replaced in its
        // environment beforehand. GTK has to be initialised before the web view's widgets are
        // made.
        gtk_init();
        auto environment = testEngineEnvironment();
        environment.webProcessExtensionsDirectory = extensions;
        auto engine = BrowserViewModel::create(std::move(environment));
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));

        engine->navigate(address);
        ASSERT_TRUE(runUntil([&] {
            return tab->showsEnginePage() && tab->tlsStatusText.get().starts_with("Navigation failed: ") &&
                   loadEnded(*tab);
        })) << tab->tlsStatusText.get();
        EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);
        EXPECT_EQ(tab->enginePageAddress(), address);
        // The expected text contains the module's full path under the scratch folder, so it also
        // proves that the engine looked in the folder it was given.
        const std::string module = (extensions / "libsorvanite-web-process.so").string();
        EXPECT_EQ(tab->tlsStatusText.get(), "Navigation failed: The request guard " + module +
                                                " is missing, so no page is loaded: without it HTTPS-only and "
                                                "tracking-parameter stripping would not hold");
        // The streamed part is evaluated only when the check fails, that is when the list is not
        // empty, so front() has an element to name.
        EXPECT_TRUE(server.requests().empty()) << server.requests().front().target;
    }
}
