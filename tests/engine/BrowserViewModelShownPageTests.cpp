#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackHttpServer.h"
#include "support/TemporaryDirectory.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

const std::string startPageStatus = "Offline Start Page (0 network requests)";

std::string webViewAddress(const BrowserTab& tab)
{
    const char* uri = webkit_web_view_get_uri(tab.webView());
    return uri ? uri : "";
}

// The tab shows the blank page, named and addressed as the blank page, and nothing is on its way.
bool showsBlankPage(const BrowserViewModel& engine, const BrowserTab& tab)
{
    return webViewAddress(tab) == "about:blank" && loadEnded(tab) && tab.title.get() == "Blank Page"
        && tab.tlsStatusText.get() == "Blank Ephemeral Tab" && tab.urlString.get() == "about:blank"
        && engine.addressText.get() == "about:blank";
}

std::string describe(const BrowserViewModel& engine, const BrowserTab& tab)
{
    return "web view: " + webViewAddress(tab) + " | title: " + tab.title.get() + " | badge: " + tab.tlsStatusText.get()
        + " | tab address: " + tab.urlString.get() + " | field: " + engine.addressText.get();
}

} // namespace

// However the tab gets to "about:blank" (a web page's script, link or window.open into itself, a
// local file's script, or the address typed), it shows an empty page named and addressed as the
// blank page: never an error page, never a search, never another page's address.
TEST(BlankPageTest, EveryWayToAboutBlankShowsTheBlankPageNamedAndAddressedAsSuch)
{
    struct Row {
        std::string name;
        // Shows the page that will go to "about:blank", if any, and returns what to run in it then.
        std::string page;
        std::string script;
        bool typed = false;
    };
    LoopbackHttpServer server;
    TemporaryDirectory folder;
    const std::string goes = "<title>Leaving</title><p>leaving</p>";
    server.route("/script", htmlPage(goes));
    server.route("/link", htmlPage(goes + "<a id=\"a\" href=\"about:blank\">blank</a>"));
    server.route("/self", htmlPage(goes));
    auto file = folder.path() / "leaving.html";
    std::ofstream(file) << goes;
    const std::vector<Row> rows = {
        {"a web page's script", server.baseURL() + "/script", "location.href = 'about:blank'; 'ok'"},
        {"a web page's link", server.baseURL() + "/link", "document.getElementById('a').click(); 'ok'"},
        {"a web page's window.open into itself", server.baseURL() + "/self", "window.open('about:blank', '_self'); 'ok'"},
        {"a local file's script", "file://" + file.string(), "location.href = 'about:blank'; 'ok'"},
        {"the address typed", "", "", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = makeTestEngine();
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        if (row.typed) {
            engine->navigate("about:blank");
        } else {
            std::uint64_t generation = tab->navigationGeneration();
            engine->navigate(row.page);
            ASSERT_TRUE(runUntilPageLoaded(*tab, generation));
            ASSERT_TRUE(runUntil([&] { return tab->title.get() == "Leaving"; })) << describe(*engine, *tab);
            evaluateJavaScript(tab->webView(), row.script);
        }
        ASSERT_TRUE(runUntil([&] { return showsBlankPage(*engine, *tab); })) << describe(*engine, *tab);
        // Nothing posted after the commit (an error page, say) changes it.
        flushMainLoop(*engine);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        EXPECT_TRUE(showsBlankPage(*engine, *tab)) << describe(*engine, *tab);
        EXPECT_EQ(tab->securityState.get(), SecurityState::neutral);
        EXPECT_FALSE(tab->showsEnginePage());
        EXPECT_FALSE(tab->isStartPage.get());
        EXPECT_EQ(tab->lastSearchQuery.get(), std::nullopt);
    }
}

// A search whose services the kill switch blocks sends nothing and ends at once, so that its
// results page follows its placeholder immediately. Each try ends on the results page, named after
// the search, with the query in the address field; the page's own search form works, and a
// rebuild runs the search again. Several tries, as the two pages' loads overlap by chance.
TEST(InAppSearchPageTest, AResultsPageRightAfterItsPlaceholderStaysItselfWorksAndIsRebuilt)
{
    gtk_init();
    // The services' own names, which the kill switch blocks before anything is sent.
    auto environment = testEngineEnvironment();
    environment.searchHosts = SearchServiceHosts{};
    auto engine = BrowserViewModel::create(std::move(environment));
    turnKillSwitchOn(*engine, QuantumVPNMode::off);
    auto tab = engine->activeTab();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    const std::string results = "Hx Anon Search \u00B7 0 results";
    auto showsResultsFor = [&](const BrowserTab& shown, const std::string& query) {
        return shown.lastSearchQuery.get() == query && shown.tlsStatusText.get() == results && loadEnded(shown)
            && shown.showsEnginePage();
    };
    for (int attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string query = "lattice " + std::to_string(attempt);
        engine->navigate(query);
        ASSERT_TRUE(runUntil([&] { return showsResultsFor(*tab, query); })) << describe(*engine, *tab);
        flushMainLoop(*engine);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        EXPECT_TRUE(showsResultsFor(*tab, query)) << describe(*engine, *tab);
        EXPECT_EQ(tab->title.get(), "Search: " + query);
        EXPECT_EQ(engine->addressText.get(), query);
        EXPECT_EQ(tab->urlString.get(), query);
        EXPECT_EQ(tab->securityState.get(), SecurityState::neutral);
    }

    // The results page's own search form.
    evaluateJavaScript(tab->webView(), "document.querySelector('form.search-form input[name=q]').value = 'kyber';"
                                       "document.querySelector('form.search-form').submit(); 'ok'");
    ASSERT_TRUE(runUntil([&] { return showsResultsFor(*tab, "kyber"); })) << describe(*engine, *tab);
    EXPECT_EQ(engine->addressText.get(), "kyber");

    engine->refreshNetworkProtectionPolicies();
    auto rebuilt = engine->activeTab();
    ASSERT_NE(rebuilt, tab);
    ASSERT_TRUE(runUntil([&] { return showsResultsFor(*rebuilt, "kyber"); })) << describe(*engine, *rebuilt);
    flushMainLoop(*engine);
    ASSERT_TRUE(runUntil([&] { return loadEnded(*rebuilt); }));
    EXPECT_TRUE(showsResultsFor(*rebuilt, "kyber")) << describe(*engine, *rebuilt);
    EXPECT_EQ(rebuilt->title.get(), "Search: kyber");
    EXPECT_EQ(engine->addressText.get(), "kyber");
}

// The address field names what the tab stands for: the address the kill switch blocked when the
// page went there itself, and the page the tab still shows when a typed address became a download.
TEST(AddressFieldTest, TheFieldShowsWhatTheTabStandsFor)
{
    LoopbackHttpServer server;
    LoopbackHttpServer other("127.0.0.2");
    std::string far = other.baseURL() + "/far";
    server.route("/goes-far", htmlPage("<title>Going far</title><script>location.href = '" + far + "';</script>"));
    server.route("/page", htmlPage("<title>Own page</title><p>own</p>"));
    server.route("/report.bin", htmlPage("bytes", {{"Content-Disposition", "attachment; filename=report.bin"}}));

    {
        SCOPED_TRACE("a page's own navigation the kill switch blocks");
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        turnKillSwitchOn(*engine, QuantumVPNMode::off);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        engine->navigate(server.baseURL() + "/goes-far");
        ASSERT_TRUE(runUntil([&] {
            return tab->showsEnginePage() && tab->enginePageAddress() == far && loadEnded(*tab);
        })) << describe(*engine, *tab);
        EXPECT_EQ(tab->title.get(), "Blocked: VPN Kill-Switch");
        EXPECT_EQ(engine->addressText.get(), far);
        EXPECT_EQ(tab->urlString.get(), far);
        EXPECT_FALSE(other.wasRequested("/far"));
    }
    {
        SCOPED_TRACE("a download typed in the start page's tab, then in a web page's");
        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(false);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        ASSERT_TRUE(tab->isStartPage.get());
        engine->navigate(server.baseURL() + "/report.bin");
        ASSERT_TRUE(runUntil([&] { return engine->ephemeralDownloads.get().size() == 1 && loadEnded(*tab); }));
        flushMainLoop(*engine);
        EXPECT_TRUE(tab->isStartPage.get());
        EXPECT_EQ(engine->addressText.get(), "");
        EXPECT_EQ(tab->title.get(), "Start Page");
        EXPECT_EQ(tab->tlsStatusText.get(), startPageStatus);

        std::uint64_t generation = tab->navigationGeneration();
        engine->navigate(server.baseURL() + "/page");
        ASSERT_TRUE(runUntilPageLoaded(*tab, generation));
        engine->navigate(server.baseURL() + "/report.bin");
        ASSERT_TRUE(runUntil([&] { return engine->ephemeralDownloads.get().size() == 2 && loadEnded(*tab); }));
        flushMainLoop(*engine);
        EXPECT_EQ(engine->addressText.get(), server.baseURL() + "/page");
        EXPECT_EQ(tab->urlString.get(), server.baseURL() + "/page");
        EXPECT_EQ(tab->title.get(), "Own page");
        EXPECT_FALSE(tab->isStartPage.get());
    }
}

// An address that is never loaded, handed to a new tab (the toolkit's links and a second launch
// take this way): a "javascript:" address, or the document address of one of the browser's own
// pages. The tab says it was refused instead of waiting for it for ever.
TEST(AddressFieldTest, AnAddressThatIsNeverLoadedInANewTabSaysItWasRefused)
{
    struct Row {
        std::string address;
        std::string_view why;
    };
    const std::vector<Row> rows = {
        {"javascript:document.title='ran'", BrowserViewModel::refusedScriptAddressText},
        {"sorvanite-page:00000000-0000-0000-0000-000000000000/1", BrowserViewModel::refusedEnginePageAddressText},
    };
    auto engine = makeTestEngine();
    ASSERT_TRUE(runUntil([&] { return loadEnded(*engine->activeTab()); }));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        auto address = Url::parse(row.address);
        ASSERT_TRUE(address);
        auto tab = engine->openNewTab(*address, true);
        ASSERT_TRUE(tab);
        flushMainLoop(*engine);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        EXPECT_EQ(tab->tlsStatusText.get(), row.why);
        EXPECT_EQ(tab->title.get(), BrowserViewModel::refusedAddressTitle);
        EXPECT_EQ(tab->securityState.get(), SecurityState::blocked);
        EXPECT_EQ(engine->toastMessage.get(), std::string(row.why));
        EXPECT_EQ(tab->tlsStatusText.get().find("Opening"), std::string::npos);
        EXPECT_EQ(webViewAddress(*tab), "");
    }
}
