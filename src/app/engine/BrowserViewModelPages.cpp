#include "engine/BrowserViewModel.h"

#include "engine/pages/InAppSearch.h"
#include "engine/pages/InternalURLSchemes.h"
#include "engine/pages/StartPage.h"

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace sorvanite {
namespace {

// The screen an action other than "go-home" opens.
ActiveSheet::Kind sheetFor(InternalAction action)
{
    using enum ActiveSheet::Kind;
    // In the order of InternalAction's cases.
    constexpr std::array<ActiveSheet::Kind, 8> sheets{tabs,          vault,    tlsInspector, spywareVerifier,
                                                      githubToolkit, geminiAI, quantumVPN,   settings};
    return sheets[static_cast<std::size_t>(action)];
}

// A field the page sets; one it leaves without a value stays as it was.
template<typename T>
void setIfPresent(Observable<T>& field, const std::optional<T>& value)
{
    if (value)
        field.set(*value);
}

// The results page is the search's: the tab fields it leaves unset (its title, query and shown
// address, its page flags) are the placeholder's, should the placeholder not be shown (a page may
// cancel it before it commits, WebKit may drop it for the results).
void takeUnsetSearchFields(InternalPage& results, const InternalPage& placeholder)
{
    auto fill = [](auto& field, const auto& placeholderField) {
        if (!field)
            field = placeholderField;
    };
    fill(results.isStartPage, placeholder.isStartPage);
    fill(results.isBlankPage, placeholder.isBlankPage);
    fill(results.lastSearchQuery, placeholder.lastSearchQuery);
    fill(results.shownAddress, placeholder.shownAddress);
    fill(results.title, placeholder.title);
    fill(results.securityState, placeholder.securityState);
    fill(results.tlsStatusText, placeholder.tlsStatusText);
    results.clearsLatestTLSResult = results.clearsLatestTLSResult || placeholder.clearsLatestTLSResult;
}

// What a search's results are tagged with. Both counters only grow, so their sum stays the same
// exactly while neither moves.
std::uint64_t searchGenerationOf(const BrowserTab& tab)
{
    return tab.navigationGeneration() + tab.loadCommandCount();
}

} // namespace

bool BrowserViewModel::isInternalScheme(std::string_view scheme)
{
    return scheme == InternalURLSchemes::hxSearchScheme || scheme == InternalURLSchemes::actionScheme
        || scheme == InternalURLSchemes::allowClassicalScheme;
}

void BrowserViewModel::loadInternalPage(BrowserTab& tab, const InternalPage& page, std::optional<std::string> warningHost)
{
    // Put back should WebKit drop the page for another load of the main frame.
    rememberShownPage(tab);
    std::string document = tab.expectEnginePage(page, std::move(warningHost));
    // A tab that shows a page keeps its title, badge and address until this one commits: should the
    // page never come (the page it replaces stops it, a later load goes first, the user stops it),
    // the tab still says what it shows. One that shows nothing yet is named after what comes.
    if (!tab.hasCommittedAPage())
        applyEnginePageFields(tab, page, false);
    // Work started for the page shown before (a search, a probe) must not land on this one.
    tab.raiseNavigationGeneration();
    // Under the engine's own document address, which tells its commit from any other.
    tab.loadEnginePage(page.html, document);
}

void BrowserViewModel::applyEnginePageFields(BrowserTab& tab, const InternalPage& page, bool committed)
{
    setIfPresent(tab.isStartPage, page.isStartPage);
    setIfPresent(tab.isBlankPage, page.isBlankPage);
    setIfPresent(tab.lastSearchQuery, page.lastSearchQuery);
    if (page.shownAddress) {
        tab.lastRequestedURL.set(std::nullopt);
        tab.urlString.set(*page.shownAddress);
        if (activeTabID.get() == tab.id)
            addressText.set(*page.shownAddress);
    } else if (page.standsFor && committed) {
        // A blocked, warned-of or failed address is what the tab stands for (a rebuild asks for
        // it again), whoever asked for it: the address field says so once the page is shown.
        tab.urlString.set(*page.standsFor);
        if (activeTabID.get() == tab.id)
            addressText.set(*page.standsFor);
    }
    if (page.clearsLatestTLSResult)
        tab.latestTLSResult.set(std::nullopt);
    setIfPresent(tab.title, page.title);
    setIfPresent(tab.securityState, page.securityState);
    setIfPresent(tab.tlsStatusText, page.tlsStatusText);
}

void BrowserViewModel::loadStartPage(BrowserTab& tab, const AppSettings& settings)
{
    StartPageFigures figures;
    figures.tabCount = tabs->size();
    figures.indicatorCount = spywareEngine->indicatorCount();
    figures.vaultFingerprint = vault.get()->publicKeyFingerprint();
    figures.torEnabled = torEnabled.get();
    figures.selectedSearchProvider = selectedSearchProvider.get();
    loadInternalPage(tab, StartPage::renderStartPage(settings, figures, m_pageResources));
}

void BrowserViewModel::loadHomepage(BrowserTab& tab, const AppSettings& settings)
{
    HomepageAction action = StartPage::homepageAction(settings);
    switch (action.kind) {
    case HomepageAction::Kind::startPage:
        loadStartPage(tab, settings);
        return;
    case HomepageAction::Kind::blankPage:
        loadInternalPage(tab, StartPage::renderBlankPage());
        return;
    case HomepageAction::Kind::loadAddress:
        addressLoad(*action.address, tab, activeTabID.get() == tab.id);
        return;
    }
}

void BrowserViewModel::runAnonymousSearch(const std::string& query, BrowserTab& tab)
{
    AppSettings settings = currentSettings();
    auto start = InAppSearch::begin(query, settings, torEnabled.get(), selectedSearchProvider.get(), m_pageResources,
                                    m_searchHosts);
    if (!start) {
        loadStartPage(tab, settings);
        return;
    }
    // The search's requests take the engine's own path; while the kill switch blocks any of the
    // services it asks, it sends nothing and its page says why.
    auto& options = start->request.options;
    const std::string hosts[] = {options.hosts.duckDuckGoHTML, options.hosts.duckDuckGoLite, options.hosts.wikipedia};
    options.networkPath = outboundNetworkPath(hosts, options.useTorSOCKS5, settings);
    loadInternalPage(tab, start->placeholder);

    // The results land only while the tab still shows this search: any later load the engine asks
    // for in the tab (a typed address, another search, Home) and any later page of the tab's own
    // moves one of its two counters on, and the late results are dropped.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
    auto currentGeneration = [weakSelf, weakTab]() -> std::optional<std::uint64_t> {
        auto self = weakSelf.lock();
        auto tab = weakTab.lock();
        if (!self || !tab || tab->isTornDown())
            return std::nullopt;
        return searchGenerationOf(*tab);
    };
    InternalPage placeholderFields = start->placeholder;
    placeholderFields.html.clear();
    auto deliver = [weakSelf, weakTab, placeholderFields = std::move(placeholderFields)](InternalPage resultsPage) {
        auto self = weakSelf.lock();
        auto tab = weakTab.lock();
        if (!self || !tab || tab->isTornDown())
            return;
        // Over its own placeholder the results page changes its badge alone: the address field
        // keeps what the user may have typed meanwhile.
        if (tab->shownEnginePage() != placeholderFields)
            takeUnsetSearchFields(resultsPage, placeholderFields);
        self->loadInternalPage(*tab, resultsPage);
    };
    m_searchFlow->start(std::move(start->request), searchGenerationOf(tab), std::move(currentGeneration),
                        std::move(deliver));
}

void BrowserViewModel::carryOutInternalAction(BrowserTab& tab, InternalAction action)
{
    if (action == InternalAction::goHome)
        loadStartPage(tab, currentSettings());
    else
        activeSheet.set(ActiveSheet::of(sheetFor(action)));
}

} // namespace sorvanite
