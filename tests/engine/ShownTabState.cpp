/*
 * Loads pages into a tab and judges the result from two sides: what the WebKit web view reports
 * and what the tab's own fields say. A test usually gets its engine from
 * makePlainHttpTestEngine(), moves it with showPage() or showPageAtRest(), and then checks it with
 * the expectations or predicates. Each wait ends on a condition that reads both sides, because the
 * two can change at different moments. The describe functions print both sides, so a failure shows
 * where they disagree.
 */
#include "ShownTabState.h"

#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"

#include <gtest/gtest.h>

namespace sorvanite::test {

// showsStartPage() needs exactly this text, while expectShowsWebPage() only needs its absence. If
// the engine's wording changes, only the first notices.
const std::string startPageStatus = "Offline Start Page (0 network requests)";
const std::string startPageDocumentTitle = "Sorvanite iOS";

std::string viewTitle(const BrowserTab& tab)
{
    // WebKit gives null while there is no title, and a std::string must not be built from null.
    const char* title = webkit_web_view_get_title(tab.webView());
    return title ? title : "";
}

std::string viewAddress(const BrowserTab& tab)
{
    const char* uri = webkit_web_view_get_uri(tab.webView());
    return uri ? uri : "";
}

std::string describe(const BrowserViewModel& engine, const BrowserTab& tab)
{
    // GoogleTest evaluates what is streamed into an assertion only when it fails, so this reads
    // the state at the moment of failure and costs nothing otherwise.
    return "web view: " + viewAddress(tab) + " titled " + viewTitle(tab) + " | title: " + tab.title.get()
        + " | badge: " + tab.tlsStatusText.get() + " | start page: " + (tab.isStartPage.get() ? "yes" : "no")
        + " | tab address: " + tab.urlString.get() + " | field: " + engine.addressText.get()
        + " | engine page on its way: " + (tab.isEnginePageOnItsWay() ? "yes" : "no")
        + " | loading: " + (webkit_web_view_is_loading(tab.webView()) ? "yes" : "no");
}

// The text of the document the web view shows.
std::string shownText(const BrowserTab& tab)
{
    // A document may have no body yet; the script then gives an empty text instead of throwing.
    return evaluateJavaScript(tab.webView(), "document.body ? document.body.innerText : ''");
}

// Shows `address` in the engine's active tab and waits for the page to name itself `title`.
void showPage(BrowserViewModel& engine, BrowserTab& tab, const std::string& address, const std::string& title)
{
    // Taken before navigate(), so that the wait can tell the new load from the page that was there
    // already.
    std::uint64_t generation = tab.navigationGeneration();
    // This moves the engine's active tab while the waits watch `tab`, so the two must be the same
    // tab.
    engine.navigate(address);
    ASSERT_TRUE(runUntilPageLoaded(tab, generation)) << describe(engine, tab);
    // The end of the load does not promise the title on both sides, hence a second wait. A failed
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(runUntil([&] { return tab.title.get() == title && viewTitle(tab) == title; })) << describe(engine, tab);
}

// The tab says it shows the web page titled `title` at `address`, and the web view shows it.
void expectShowsWebPage(const BrowserViewModel& engine, const BrowserTab& tab, const std::string& address,
                        const std::string& title, const std::string& text)
{
    EXPECT_EQ(viewTitle(tab), title) << describe(engine, tab);
    EXPECT_NE(shownText(tab).find(text), std::string::npos) << describe(engine, tab);
    EXPECT_EQ(tab.title.get(), title) << describe(engine, tab);
    EXPECT_FALSE(tab.isStartPage.get()) << describe(engine, tab);
    EXPECT_FALSE(tab.showsEnginePage()) << describe(engine, tab);
    EXPECT_NE(tab.tlsStatusText.get(), startPageStatus) << describe(engine, tab);
    EXPECT_EQ(tab.lastSearchQuery.get(), std::nullopt) << describe(engine, tab);
    EXPECT_EQ(tab.urlString.get(), address) << describe(engine, tab);
    EXPECT_EQ(engine.addressText.get(), address) << describe(engine, tab);
}

// The tab shows the start page, named as such, and nothing is on its way.
bool showsStartPage(const BrowserViewModel& engine, const BrowserTab& tab)
{
    // The tab calls the page "Start Page" while the document has its own title. Asking for both
    // rules out a tab whose fields changed while the view still shows another page.
    return loadEnded(tab) && tab.showsEnginePage() && tab.isStartPage.get() && tab.title.get() == "Start Page"
        && tab.tlsStatusText.get() == startPageStatus && engine.addressText.get().empty()
        && viewTitle(tab) == startPageDocumentTitle;
}

std::shared_ptr<BrowserViewModel> makePlainHttpTestEngine(SearchServiceHosts searchHosts)
{
    // GTK must be initialised before the engine makes its first web view.
    gtk_init();
    auto environment = testEngineEnvironment();
    environment.searchHosts = std::move(searchHosts);
    auto engine = BrowserViewModel::create(std::move(environment));
    engine->httpsOnlyEnabled.set(false);
    auto tab = engine->activeTab();
    // The first tab's own load must be over, or a test could take its end for the end of its first
    // navigation. ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(runUntil([&] { return loadEnded(*tab); }));
    return engine;
}

void showPageAtRest(BrowserViewModel& engine, BrowserTab& tab, const std::string& address, const std::string& title)
{
    showPage(engine, tab, address, title);
    ASSERT_TRUE(runUntil([&] { return showsAtRest(tab, title); })) << describe(engine, tab);
}

bool showsAtRest(const BrowserTab& tab, const std::string& title)
{
    return viewTitle(tab) == title && tab.title.get() == title && loadEnded(tab);
}

std::string describeWithRequests(const BrowserViewModel& engine, const BrowserTab& tab, const LoopbackHttpServer& server)
{
    // Each request adds its method, target and a comma, so two of them read "GET /a, GET /b, ".
    std::string targets;
    for (const auto& request : server.requests())
        if (!request.target.starts_with("/favicon"))
            targets += request.method + " " + request.target + ", ";
    auto yesNo = [](bool value) { return value ? "yes" : "no"; };
    return describe(engine, tab) + " | holds navigation: " + yesNo(tab.holdsNavigation()) + " | can go back: "
        + yesNo(webkit_web_view_can_go_back(tab.webView())) + " | can go forward: "
        + yesNo(webkit_web_view_can_go_forward(tab.webView())) + " | requests: " + targets;
}

} // namespace sorvanite::test
