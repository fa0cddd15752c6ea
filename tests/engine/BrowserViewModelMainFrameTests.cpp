#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sorvanite;
using namespace sorvanite::test;

// Every way a page takes the tab to another site meets the same rules as the address field:
// tracking parameters stripped and, with HTTPS-only on, plain http upgraded on any port, before
// the request leaves. The pages start on 127.0.0.1 (loopback, never upgraded) and go to
// 127.0.0.2, whose port speaks only TLS: a request that reaches the server behind it came over
// https, and a plain one never gets there.

namespace {

std::vector<std::string> targets(const LoopbackHttpServer& server)
{
    std::vector<std::string> result;
    for (const auto& request : server.requests())
        result.push_back(request.method + " " + request.target);
    return result;
}

bool requested(const LoopbackHttpServer& server, std::string_view methodAndTarget)
{
    auto seen = targets(server);
    return std::ranges::find(seen, methodAndTarget) != seen.end();
}

// The second site: TLS on 127.0.0.2 in front of a plain server that records what it was asked.
struct FarSite {
    TestCertificateAuthority authority;
    LoopbackHttpServer backend;
    LoopbackTlsFrontend frontend{backend.port(), authority.serverCertificateFile(), authority.serverKeyFile(), "127.0.0.2"};

    // The address over plain http, as the pages name it.
    std::string plain(const std::string& pathAndQuery) const { return "http://" + frontend.hostAndPort() + pathAndQuery; }
    std::string secure(const std::string& pathAndQuery) const { return "https://" + frontend.hostAndPort() + pathAndQuery; }
    void trustIn(const BrowserTab& tab) const { trustCertificateIn(tab, authority.serverCertificateFile(), "127.0.0.2"); }
};

struct Fixture {
    FarSite far;
    LoopbackHttpServer near;
    std::shared_ptr<BrowserViewModel> engine = makeTestEngine();
    std::shared_ptr<BrowserTab> tab = engine->activeTab();

    Fixture()
    {
        far.backend.route("/land", htmlPage("<p>landed</p>"));
        far.backend.route("/framed", htmlPage("<p>framed</p>"));
        far.backend.route("/pixel", htmlPage(""));
        far.trustIn(*tab);
        EXPECT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    }

    // Serves `body` at `path` on the first site and opens it in the tab.
    void open(const std::string& path, const std::string& body)
    {
        near.route(path, htmlPage(body));
        engine->navigate(near.baseURL() + path);
    }
};

} // namespace

TEST(MainFrameNavigationTest, EveryWayAPageNavigatesIsStrippedAndUpgradedBeforeItsRequestLeaves)
{
    struct Case {
        const char* name;
        // The page on the first site; "$T" stands for the tracked plain address on the second,
        // "$A" for the plain address without a query.
        std::string page;
        // What the second site's server sees.
        std::string expected;
    };
    const std::vector<Case> cases{
        {"script location", "<script>location.href = '$T';</script>", "GET /land?id=1"},
        {"script replace", "<script>location.replace('$T');</script>", "GET /land?id=2"},
        {"scripted link click", "<a id=\"a\" href=\"$T\">go</a><script>document.getElementById('a').click();</script>",
         "GET /land?id=3"},
        {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=$T\">", "GET /land?id=4"},
        {"form get",
         "<form id=\"f\" action=\"$A\"><input name=\"utm_source\" value=\"mail\"><input name=\"gclid\" value=\"7\">"
         "<input name=\"id\" value=\"5\"></form><script>document.getElementById('f').submit();</script>",
         "GET /land?id=5"},
        {"form post", "<form id=\"f\" method=\"post\" action=\"$T\"><input name=\"q\" value=\"x\"></form>"
                      "<script>document.getElementById('f').submit();</script>",
         "POST /land?id=6"},
        {"fragment", "<script>location.href = '$T#part';</script>", "GET /land?id=7"},
    };
    Fixture fixture;
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "id=" + std::to_string(++number);
        std::string page = c.page;
        for (auto [marker, value] : {std::pair{"$T", fixture.far.plain("/land?utm_source=mail&gclid=7&" + id)},
                                     std::pair{"$A", fixture.far.plain("/land")}}) {
            for (auto at = page.find(marker); at != std::string::npos; at = page.find(marker))
                page.replace(at, 2, value);
        }
        fixture.open("/start" + std::to_string(number), page);

        ASSERT_TRUE(runUntil([&] { return requested(fixture.far.backend, c.expected); }));
        // The tab commits the address as it was sent, which is also what the page's own scripts see.
        std::string landed = fixture.far.secure("/land?" + id);
        ASSERT_TRUE(runUntil([&] { return fixture.tab->urlString.get().starts_with(landed) && loadEnded(*fixture.tab); }))
            << fixture.tab->urlString.get();
        EXPECT_EQ(evaluateJavaScript(fixture.tab->webView(), "location.search"), "\"?" + id + "\"");
    }
    for (const auto& seen : targets(fixture.far.backend)) {
        EXPECT_EQ(seen.find("utm_"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("gclid"), std::string::npos) << seen;
    }
    EXPECT_EQ(fixture.engine->tabs->size(), 1u);
}

TEST(MainFrameNavigationTest, AServerRedirectChainIsStrippedAndUpgradedAtEveryHop)
{
    Fixture fixture;
    // 127.0.0.1/hop → plain 127.0.0.2/next?fbclid → plain 127.0.0.2/land?utm_source&id=1
    LoopbackHttpServer::Response firstHop;
    firstHop.status = 302;
    firstHop.headers = {{"Location", fixture.far.plain("/next?fbclid=abc&step=2")}};
    fixture.near.route("/hop", firstHop);
    LoopbackHttpServer::Response secondHop;
    secondHop.status = 301;
    secondHop.headers = {{"Location", fixture.far.plain("/land?utm_source=mail&id=1")}};
    fixture.far.backend.route("/next", secondHop);

    // A page script starts the chain, so no load of the engine's own is involved.
    fixture.open("/start", "<script>location.href = '/hop';</script>");

    ASSERT_TRUE(runUntil([&] { return requested(fixture.far.backend, "GET /land?id=1"); }));
    EXPECT_TRUE(requested(fixture.far.backend, "GET /next?step=2"));
    ASSERT_TRUE(runUntil([&] { return fixture.tab->urlString.get() == fixture.far.secure("/land?id=1"); }))
        << fixture.tab->urlString.get();
    for (const auto& seen : targets(fixture.far.backend)) {
        EXPECT_EQ(seen.find("utm_"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("fbclid"), std::string::npos) << seen;
    }
}

TEST(MainFrameNavigationTest, ASubFrameAndSubResourcesAreUpgradedOnAnyPortButStayInTheirFrame)
{
    Fixture fixture;
    fixture.open("/host", "<p>host</p><iframe src=\"" + fixture.far.plain("/framed?utm_source=ad&id=2") + "\"></iframe>"
                              "<img src=\"" + fixture.far.plain("/pixel?gclid=3") + "\">");

    // Both reach the second site over https; a sub-frame's and an image's addresses keep their
    // parameters, which are stripped from main-frame documents only.
    ASSERT_TRUE(runUntil([&] {
        return requested(fixture.far.backend, "GET /framed?utm_source=ad&id=2")
            && requested(fixture.far.backend, "GET /pixel?gclid=3") && loadEnded(*fixture.tab);
    })) << ::testing::PrintToString(targets(fixture.far.backend));
    // The frame was never loaded as the tab's page.
    EXPECT_EQ(fixture.tab->urlString.get(), fixture.near.baseURL() + "/host");
    EXPECT_FALSE(requested(fixture.far.backend, "GET /framed?id=2"));
    EXPECT_EQ(fixture.engine->tabs->size(), 1u);
}

TEST(MainFrameNavigationTest, TheRulesOfALiveTabFollowTheSwitchAndTheSettingAtOnce)
{
    Fixture fixture;
    LoopbackHttpServer plainFar("127.0.0.2");
    plainFar.route("/plain", htmlPage("<p>plain</p>"));
    plainFar.route("/again", htmlPage("<p>again</p>"));
    fixture.far.backend.route("/hub", htmlPage("<p>hub</p>"));

    // The page's web process is running when the setting changes: it gets the change by message,
    // before the page's next navigation.
    auto generationBefore = fixture.tab->navigationGeneration();
    fixture.engine->navigate(fixture.far.secure("/hub"));
    ASSERT_TRUE(runUntilPageLoaded(*fixture.tab, generationBefore));
    fixture.engine->settingsManager->update([](AppSettings& settings) { settings.stripTrackingParams = false; });
    evaluateJavaScript(fixture.tab->webView(), "setTimeout(() => { location.href = '/land?utm_source=off&id=1'; }, 0); 'ok'");
    ASSERT_TRUE(runUntil([&] { return requested(fixture.far.backend, "GET /land?utm_source=off&id=1"); }));
    ASSERT_TRUE(runUntil([&] {
        return fixture.tab->urlString.get() == fixture.far.secure("/land?utm_source=off&id=1") && loadEnded(*fixture.tab);
    }));

    fixture.engine->settingsManager->update([](AppSettings& settings) { settings.stripTrackingParams = true; });
    evaluateJavaScript(fixture.tab->webView(), "setTimeout(() => { location.href = '/land?utm_source=on&id=2'; }, 0); 'ok'");
    ASSERT_TRUE(runUntil([&] { return requested(fixture.far.backend, "GET /land?id=2"); }));
    EXPECT_FALSE(requested(fixture.far.backend, "GET /land?utm_source=on&id=2"));

    // HTTPS-only off: a plain address on the second site is asked for as it is, from a page whose
    // web process WebKit started after the change.
    fixture.engine->httpsOnlyEnabled.set(false);
    fixture.open("/to-plain", "<script>location.href = '" + plainFar.baseURL() + "/plain';</script>");
    ASSERT_TRUE(runUntil([&] { return requested(plainFar, "GET /plain") && loadEnded(*fixture.tab); }));

    // On again: the same kind of navigation goes over https, which the plain server cannot
    // answer, and it never sees the request.
    fixture.engine->httpsOnlyEnabled.set(true);
    fixture.open("/to-again", "<script>location.href = '" + plainFar.baseURL() + "/again';</script>");
    ASSERT_TRUE(runUntil([&] { return fixture.tab->showsEnginePage() && loadEnded(*fixture.tab); }))
        << fixture.tab->urlString.get();
    EXPECT_FALSE(requested(plainFar, "GET /again"));
}

TEST(MainFrameNavigationTest, TheEnginesOwnLoadIsKnownAsWebKitNormalisedIt)
{
    // The kill switch keeps every one of these from leaving the machine: only the tab's record of
    // its pending load is looked at.
    auto engine = makeTestEngine();
    turnKillSwitchOn(*engine);
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    const std::vector<std::pair<std::string, std::string>> cases{
        {"HTTP://127.0.0.2:9/a/../b", "http://127.0.0.2:9/b"},
        {"http://LOCALHOST:9/x/./y?utm_source=1", "http://localhost:9/x/y?utm_source=1"},
        {"https://Example.COM", "https://example.com/"},
        {"http://b\u00FCcher.example/", "http://xn--bcher-kva.example/"},
        {"http://127.0.0.2:9/plain", "http://127.0.0.2:9/plain"},
    };
    for (const auto& [typed, normalised] : cases) {
        SCOPED_TRACE(typed);
        engine->navigate(typed);
        EXPECT_TRUE(tab->isPendingEngineLoad(normalised)) << webkit_web_view_get_uri(tab->webView());
        EXPECT_TRUE(tab->isPendingEngineLoad(typed));
        EXPECT_FALSE(tab->isPendingEngineLoad("http://127.0.0.2:9/other"));
    }
}

TEST(MainFrameNavigationTest, ATypedAddressThatWebKitRewritesIsStillUpgradedAsTheEnginesOwn)
{
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    std::vector<std::string> statusTexts;
    auto token = tab->tlsStatusText.observe([&](const std::string& text) { statusTexts.push_back(text); });

    engine->navigate("HTTP://127.0.0.2:9/a/../plain");
    ASSERT_TRUE(runUntil([&] { return std::ranges::find(statusTexts, "Upgraded http:// \u2192 https:// (127.0.0.2)") != statusTexts.end(); }));
    EXPECT_TRUE(tab->reissued.contains("https://127.0.0.2:9/plain"));
}

TEST(MainFrameNavigationTest, AClickedLinkInsideAFrameLoadsInThatFrameNeverAsTheTabsPage)
{
    Fixture fixture;
    fixture.near.route("/inner", htmlPage("<a id=\"a\" href=\"" + fixture.far.plain("/framed?utm_source=ad&id=3") + "\">go</a>"));
    fixture.open("/outer", "<iframe src=\"/inner\"></iframe>");
    ASSERT_TRUE(runUntil([&] {
        return evaluateJavaScript(fixture.tab->webView(), "!!(frames[0] && frames[0].document.getElementById('a'))") == "true";
    }));

    // A script the engine runs carries a user gesture, as a click by the user would.
    evaluateJavaScript(fixture.tab->webView(), "frames[0].document.getElementById('a').click(); 'ok'");
    ASSERT_TRUE(runUntil([&] { return requested(fixture.far.backend, "GET /framed?utm_source=ad&id=3"); }))
        << ::testing::PrintToString(targets(fixture.far.backend));
    ASSERT_TRUE(runUntil([&] { return loadEnded(*fixture.tab); }));
    flushMainLoop(*fixture.engine);
    EXPECT_EQ(fixture.tab->urlString.get(), fixture.near.baseURL() + "/outer");
    EXPECT_FALSE(requested(fixture.far.backend, "GET /framed?id=3"));
    EXPECT_EQ(fixture.engine->tabs->size(), 1u);
}

// The web process upgrades a page's own navigations in place; the tab's status says so as it does
// for the upgrades of typed addresses. A sub-frame's or an image's upgrade says nothing.
TEST(MainFrameNavigationTest, AnUpgradeInTheWebProcessShowsInTheTabsStatus)
{
    struct Case {
        const char* name;
        std::string page;
        std::string target;
        bool reported;
    };
    Fixture fixture;
    const std::vector<Case> cases{
        {"script location", "<script>location.href = '" + fixture.far.plain("/land?id=1") + "';</script>",
         "GET /land?id=1", true},
        {"sub-frame and image",
         "<iframe src=\"" + fixture.far.plain("/framed?id=2") + "\"></iframe><img src=\"" +
             fixture.far.plain("/pixel?id=2") + "\">",
         "GET /pixel?id=2", false},
    };
    const std::string status = "Upgraded http:// \u2192 https:// (127.0.0.2)";
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> statusTexts;
        auto token = fixture.tab->tlsStatusText.observe([&](const std::string& text) { statusTexts.push_back(text); });
        fixture.open("/upgrade" + std::to_string(++number), c.page);
        ASSERT_TRUE(runUntil([&] { return requested(fixture.far.backend, c.target) && loadEnded(*fixture.tab); }));
        EXPECT_EQ(std::ranges::find(statusTexts, status) != statusTexts.end(), c.reported)
            << ::testing::PrintToString(statusTexts);
    }
}
