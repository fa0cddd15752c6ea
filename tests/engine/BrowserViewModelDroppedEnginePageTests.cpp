#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

std::string describe(const BrowserViewModel& engine, const BrowserTab& tab)
{
    const char* uri = webkit_web_view_get_uri(tab.webView());
    return std::string("web view: ") + (uri ? uri : "") + " | title: " + tab.title.get() + " | badge: "
        + tab.tlsStatusText.get() + " | tab address: " + tab.urlString.get() + " | field: " + engine.addressText.get()
        + " | block page on its way: " + (tab.isEnginePageOnItsWay() ? "yes" : "no")
        + " | shows block page: " + (tab.showsEnginePage() ? "yes" : "no");
}

} // namespace

// A page goes to an address the kill switch blocks, and before the block page shows the user
// follows a link of the page (to a place in the page, to an answer without content, to a
// download). Whichever page the tab ends on, it stands for what it shows: the blocked address only
// on the block page, else the page's own address, title and badge, with nothing left on its way.
TEST(DroppedEnginePageTest, ALinkFollowedWhileTheBlockPageIsOnItsWayNeverLeavesThePageUnderTheBlockedAddress)
{
    struct Row {
        std::string name;
        std::string script;
    };
    const std::vector<Row> rows = {
        {"a link to a place in the page", "document.getElementById('place').click(); 'ok'"},
        {"a link answered without content", "document.getElementById('none').click(); 'ok'"},
        {"a link to a download", "document.getElementById('file').click(); 'ok'"},
    };
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    const std::string far = other.baseURL() + "/far";
    server.route("/nocontent", LoopbackHttpServer::Response{204, "", {}});
    server.route("/file.bin", htmlPage("bytes", {{"Content-Disposition", "attachment; filename=file.bin"}}));
    server.route("/own", htmlPage("<title>Own page</title><p>own content</p><a id=\"place\" href=\"#x\">x</a>"
                                  "<a id=\"none\" href=\"/nocontent\">n</a><a id=\"file\" href=\"/file.bin\">f</a>"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        turnKillSwitchOn(*engine, QuantumVPNMode::off);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        std::uint64_t generation = tab->navigationGeneration();
        engine->navigate(server.baseURL() + "/own");
        ASSERT_TRUE(runUntilPageLoaded(*tab, generation));
        ASSERT_TRUE(runUntil([&] { return tab->title.get() == "Own page"; }));

        evaluateJavaScript(tab->webView(), "location.href = '" + far + "'; 'ok'");
        ASSERT_TRUE(runUntil([&] { return tab->isEnginePageOnItsWay(); })) << describe(*engine, *tab);
        // The user's click (a script run by the browser counts as the user's gesture).
        evaluateJavaScript(tab->webView(), row.script);

        // Either the block page comes, or the tab settles on the page it shows.
        ASSERT_TRUE(runUntil([&] { return tab->showsEnginePage() || loadEnded(*tab); })) << describe(*engine, *tab);
        flushMainLoop(*engine);
        const char* uri = webkit_web_view_get_uri(tab->webView());
        std::string shown = evaluateJavaScript(tab->webView(), "document.body ? document.body.innerText : ''");
        if (shown.find("own content") != std::string::npos) {
            EXPECT_FALSE(tab->showsEnginePage()) << describe(*engine, *tab);
            EXPECT_FALSE(tab->isEnginePageOnItsWay()) << describe(*engine, *tab);
            EXPECT_NE(engine->addressText.get(), far) << describe(*engine, *tab);
            EXPECT_NE(tab->urlString.get(), far) << describe(*engine, *tab);
            ASSERT_NE(uri, nullptr);
            EXPECT_EQ(engine->addressText.get(), uri) << describe(*engine, *tab);
            EXPECT_EQ(tab->title.get(), "Own page") << describe(*engine, *tab);
        } else {
            EXPECT_TRUE(tab->showsEnginePage()) << describe(*engine, *tab);
            EXPECT_EQ(engine->addressText.get(), far) << describe(*engine, *tab);
        }
        EXPECT_FALSE(other.wasRequested("/far"));
    }
}
