#pragma once

#include "EngineTestSupport.h"
#include "engine/BrowserViewModel.h"
#include "support/LoopbackHttpServer.h"

#include <memory>

#include <string>

namespace sorvanite::test {

// The start page's badge, and its own document title as the web view reports it.
extern const std::string startPageStatus;
extern const std::string startPageDocumentTitle;

// The web view's own title and address ("" for none).
std::string viewTitle(const BrowserTab& tab);
std::string viewAddress(const BrowserTab& tab);
// What the web view and the tab show, for a failure message.
std::string describe(const BrowserViewModel& engine, const BrowserTab& tab);
// The text of the document the web view shows.
std::string shownText(const BrowserTab& tab);
// Shows `address` in the engine's active tab and waits for the page to name itself `title`.
void showPage(BrowserViewModel& engine, BrowserTab& tab, const std::string& address, const std::string& title);
// The tab says it shows the web page titled `title` at `address`, and the web view shows it.
void expectShowsWebPage(const BrowserViewModel& engine, const BrowserTab& tab, const std::string& address,
                        const std::string& title, const std::string& text);
// The tab shows the start page, named as such, and nothing is on its way.
bool showsStartPage(const BrowserViewModel& engine, const BrowserTab& tab);

// A test engine whose first tab came to rest, with HTTPS-only off so that loopback pages load as
// they are; its searches ask `searchHosts`.
std::shared_ptr<BrowserViewModel> makePlainHttpTestEngine(SearchServiceHosts searchHosts = loopbackSearchHosts());
// showPage(), and then the tab and the web view at rest.
void showPageAtRest(BrowserViewModel& engine, BrowserTab& tab, const std::string& address, const std::string& title);
// The web view and the tab name the page `title`, and nothing loads.
bool showsAtRest(const BrowserTab& tab, const std::string& title);
// What the web view and the tab show, whether the tab holds a navigation, its history's ends, and
// what `server` was asked for (the favicon left out), for a failure message.
std::string describeWithRequests(const BrowserViewModel& engine, const BrowserTab& tab, const LoopbackHttpServer& server);

} // namespace sorvanite::test
