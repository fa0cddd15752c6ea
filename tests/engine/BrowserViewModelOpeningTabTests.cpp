#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"

#include <functional>
#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

std::string webViewAddress(const BrowserTab& tab)
{
    const char* uri = webkit_web_view_get_uri(tab.webView());
    return uri ? uri : "";
}

std::string describe(const BrowserViewModel& engine, const BrowserTab& tab)
{
    return "web view: " + webViewAddress(tab) + (webkit_web_view_is_loading(tab.webView()) ? " (loading)" : "")
        + " | title: " + tab.title.get() + " | badge: " + tab.tlsStatusText.get() + " | tab address: "
        + tab.urlString.get() + " | field: " + engine.addressText.get() + " | toast: "
        + engine.toastMessage.get().value_or("");
}

} // namespace

// An address that is never loaded is told in any letter case of its scheme, as WebKit reads every
// case alike, by every route the user's addresses take: handed to a new tab (the toolkit's links),
// handed over by another launch, typed into a tab that shows a page. Nothing is loaded; a new tab
// says it was refused, a tab with a page keeps it, and a toast says why.
TEST(OpeningTabTest, AnAddressThatIsNeverLoadedIsRefusedInAnyLetterCaseByEveryRoute)
{
    enum class Route { newTab, otherLaunch, typed };
    struct Row {
        std::string name;
        Route route;
        // "$ID": the id of the engine's first tab, whose first page is the start page.
        std::string address;
        std::string_view why;
    };
    const auto enginePage = BrowserViewModel::refusedEnginePageAddressText;
    const std::vector<Row> rows = {
        {"a browser page in capitals, in a new tab", Route::newTab, "SORVANITE-PAGE:$ID/1", enginePage},
        {"a browser page in mixed case, in a new tab", Route::newTab, "Sorvanite-Page:$ID/1", enginePage},
        {"a browser page in capitals with slashes, in a new tab", Route::newTab, "SORVANITE-PAGE://$ID/1", enginePage},
        {"a script address in capitals, in a new tab", Route::newTab, "JAVASCRIPT:document.title='ran'",
         BrowserViewModel::refusedScriptAddressText},
        {"a browser page in capitals, from another launch", Route::otherLaunch, "SORVANITE-PAGE://$ID/1", enginePage},
        {"a browser page in mixed case, from another launch", Route::otherLaunch, "sorvanite-PAGE://$ID/1", enginePage},
        {"a browser page in capitals, typed", Route::typed, "SORVANITE-PAGE://$ID/1", enginePage},
        {"a browser page in mixed case, typed", Route::typed, "sORVANITE-pAGE://$ID/1", enginePage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makeTestEngine();
        auto first = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return first->showsEnginePage() && loadEnded(*first); }));
        std::string address = row.address;
        if (auto at = address.find("$ID"); at != std::string::npos)
            address.replace(at, 3, first->id.string());

        std::shared_ptr<BrowserTab> tab;
        if (row.route == Route::newTab) {
            auto url = Url::parse(address);
            ASSERT_TRUE(url);
            tab = engine->openNewTab(*url, true);
        } else if (row.route == Route::otherLaunch) {
            engine->openTypedAddressInNewTab(address);
            tab = engine->tabs->back();
        } else {
            engine->addressText.set(address);
            engine->navigate(address);
            tab = first;
        }
        ASSERT_TRUE(tab);
        flushMainLoop(*engine);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); })) << describe(*engine, *tab);
        flushMainLoop(*engine);

        EXPECT_EQ(engine->toastMessage.get(), std::string(row.why)) << describe(*engine, *tab);
        EXPECT_FALSE(tab->isLoading.get()) << describe(*engine, *tab);
        if (row.route == Route::typed) {
            // The tab keeps the page it shows, and stands for it.
            EXPECT_TRUE(tab->showsEnginePage()) << describe(*engine, *tab);
            EXPECT_TRUE(tab->isStartPage.get()) << describe(*engine, *tab);
            EXPECT_EQ(tab->title.get(), "Start Page") << describe(*engine, *tab);
            EXPECT_EQ(tab->urlString.get(), "") << describe(*engine, *tab);
            EXPECT_EQ(webViewAddress(*tab).find("SORVANITE"), std::string::npos) << describe(*engine, *tab);
        } else {
            EXPECT_EQ(tab->title.get(), BrowserViewModel::refusedAddressTitle) << describe(*engine, *tab);
            EXPECT_EQ(tab->tlsStatusText.get(), row.why) << describe(*engine, *tab);
            EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);
            EXPECT_EQ(webViewAddress(*tab), "") << describe(*engine, *tab);
        }
    }
}

// A new tab whose load gives no page (the answer has no content) says so and stops loading,
// however it was opened: a page's link with a target of its own, an address handed to a new tab,
// or one handed over by another launch. It stands for the address it was asked for.
TEST(OpeningTabTest, ANewTabWhoseLoadGaveNoPageSaysSoAndIsAtRest)
{
    enum class Route { link, newTab, otherLaunch };
    struct Row {
        std::string name;
        Route route;
    };
    const std::vector<Row> rows = {
        {"a link with target _blank", Route::link},
        {"an address handed to a new tab", Route::newTab},
        {"an address handed over by another launch", Route::otherLaunch},
    };
    LoopbackHttpServer server;
    server.route("/nocontent", LoopbackHttpServer::Response{204, "", {}});
    const std::string empty = server.baseURL() + "/nocontent";
    server.route("/opener", htmlPage("<title>Opener</title><a id=\"away\" href=\"" + empty + "\" target=\"_blank\">away</a>"));
    const auto url = Url::parse(empty);
    ASSERT_TRUE(url);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        auto first = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*first); }));
        const std::size_t requestsBefore = server.requestCount("/nocontent");
        if (row.route == Route::link) {
            // The click comes from a script, which WebKit takes for a pop-up unless allowed.
            webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(first->webView()),
                                                                          TRUE);
            std::uint64_t generation = first->navigationGeneration();
            engine->navigate(server.baseURL() + "/opener");
            ASSERT_TRUE(runUntilPageLoaded(*first, generation));
            evaluateJavaScript(first->webView(), "document.getElementById('away').click(); 'ok'");
            ASSERT_TRUE(runUntil([&] { return engine->tabs->size() == 2; }));
        } else if (row.route == Route::newTab) {
            ASSERT_TRUE(engine->openNewTab(*url, true));
        } else {
            engine->openTypedAddressInNewTab(empty);
        }
        ASSERT_EQ(engine->tabs->size(), 2u);
        auto opened = engine->tabs->back();
        EXPECT_EQ(engine->activeTabID.get(), opened->id);
        auto answered = [&] { return server.requestCount("/nocontent") > requestsBefore; };
        ASSERT_TRUE(runUntil([&] { return answered() && loadEnded(*opened); })) << describe(*engine, *opened);
        flushMainLoop(*engine);

        EXPECT_FALSE(opened->isLoading.get()) << describe(*engine, *opened);
        EXPECT_FALSE(opened->hasCommittedAPage()) << describe(*engine, *opened);
        EXPECT_EQ(opened->tlsStatusText.get(), "No page: nothing to show from 127.0.0.1") << describe(*engine, *opened);
        EXPECT_EQ(opened->title.get(), "127.0.0.1") << describe(*engine, *opened);
        EXPECT_EQ(opened->securityState.get(), SecurityState::neutral);
        EXPECT_FALSE(opened->isStartPage.get());
        EXPECT_EQ(opened->urlString.get(), empty);
        EXPECT_EQ(engine->addressText.get(), empty);
    }
}

// The user answers a page's question before it is left with "Stay": the tab is at rest on the
// page it shows, and neither the tab, the field nor the web view names the address refused.
TEST(OpeningTabTest, StayingOnAPageThatAskedLeavesTheTabAtRestOnThatPage)
{
    LoopbackHttpServer server;
    server.route("/held", htmlPage("<title>Held</title><script>onbeforeunload = (event) => { event.preventDefault(); "
                                   "event.returnValue = 'stay'; return 'stay'; };</script><p>held"));
    server.route("/away", htmlPage("away"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    auto generationBefore = tab->navigationGeneration();
    const std::string held = server.baseURL() + "/held";
    const std::string away = server.baseURL() + "/away";
    engine->navigate(held);
    ASSERT_TRUE(runUntilPageLoaded(*tab, generationBefore));
    ASSERT_TRUE(runUntil([&] { return tab->title.get() == "Held"; }));
    // WebKit asks before leaving only a page the user has acted on.
    evaluateJavaScript(tab->webView(), "document.body.click(); 'ok'");

    engine->addressText.set(away);
    engine->navigate(away);
    ASSERT_TRUE(runUntil([&] { return engine->jsDialog.get().has_value(); }));
    ASSERT_TRUE(engine->answerPageDialog(engine->jsDialog.get()->id, PageDialogAnswer::cancelled()));
    flushMainLoop(*engine);
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab) && !tab->isLoading.get(); })) << describe(*engine, *tab);
    flushMainLoop(*engine);

    EXPECT_FALSE(server.wasRequested("/away"));
    EXPECT_EQ(webViewAddress(*tab), held) << describe(*engine, *tab);
    EXPECT_EQ(tab->urlString.get(), held);
    EXPECT_EQ(engine->addressText.get(), held);
    EXPECT_EQ(tab->title.get(), "Held");
    EXPECT_EQ(evaluateJavaScript(tab->webView(), "document.title"), "\"Held\"");
}
