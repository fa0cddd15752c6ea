#include "engine/BrowserViewModel.h"

#include "engine/pages/InAppSearch.h"
#include "engine/pages/InternalURLSchemes.h"
#include "engine/pages/StartPage.h"

#include <variant>

namespace sorvanite {

bool BrowserViewModel::isInternalScheme(std::string_view scheme)
{
    return scheme == InternalURLSchemes::hxSearchScheme || scheme == InternalURLSchemes::actionScheme
        || scheme == InternalURLSchemes::allowClassicalScheme;
}

void BrowserViewModel::loadInternalPage(BrowserTab& tab, const InternalPage& page)
{
    if (page.isStartPage)
        tab.isStartPage.set(*page.isStartPage);
    if (page.isBlankPage)
        tab.isBlankPage.set(*page.isBlankPage);
    if (page.lastSearchQuery)
        tab.lastSearchQuery.set(*page.lastSearchQuery);
    if (page.shownAddress) {
        tab.lastRequestedURL.set(std::nullopt);
        tab.urlString.set(*page.shownAddress);
        if (activeTabID.get() == tab.id)
            addressText.set(*page.shownAddress);
    }
    if (page.clearsLatestTLSResult)
        tab.latestTLSResult.set(std::nullopt);
    if (page.title)
        tab.title.set(*page.title);
    if (page.securityState)
        tab.securityState.set(*page.securityState);
    if (page.tlsStatusText)
        tab.tlsStatusText.set(*page.tlsStatusText);
    // Work started for the page shown before (a search, a probe) must not land on this one.
    tab.raiseNavigationGeneration();
    webkit_web_view_load_html(tab.webView(), page.html.c_str(), page.baseURL ? page.baseURL->c_str() : nullptr);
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
    loadInternalPage(tab, start->placeholder);

    // The results land only while the tab still shows this search: any later page or search in
    // the tab raises its generation, and the late results are dropped.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
    auto currentGeneration = [weakSelf, weakTab]() -> std::optional<std::uint64_t> {
        auto self = weakSelf.lock();
        auto tab = weakTab.lock();
        if (!self || !tab || tab->isTornDown())
            return std::nullopt;
        return tab->navigationGeneration();
    };
    auto deliver = [weakSelf, weakTab](InternalPage resultsPage) {
        auto self = weakSelf.lock();
        auto tab = weakTab.lock();
        if (self && tab && !tab->isTornDown())
            self->loadInternalPage(*tab, resultsPage);
    };
    m_searchFlow->start(std::move(start->request), tab.navigationGeneration(), std::move(currentGeneration),
                        std::move(deliver));
}

void BrowserViewModel::handleInternalSchemeNavigation(BrowserTab& tab, const Url& url)
{
    InternalNavigation navigation = InternalURLSchemes::classify(url);
    if (const auto* search = std::get_if<HxSearchNavigation>(&navigation)) {
        AnonymousSearchProvider provider = HxSearchPlan::providerFor(search->engine, selectedSearchProvider.get());
        selectedSearchProvider.set(provider);
        carryOut(HxSearchPlan::forQuery(search->query, provider, currentSettings().customSearxngURL, m_searchHosts),
                 tab);
    } else if (const auto* action = std::get_if<ActionNavigation>(&navigation)) {
        if (!action->action)
            return;
        switch (*action->action) {
        case InternalAction::goHome:
            loadStartPage(tab, currentSettings());
            return;
        case InternalAction::openVault:
            activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::vault));
            return;
        case InternalAction::openTLS:
            activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::tlsInspector));
            return;
        case InternalAction::openSpyware:
            activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::spywareVerifier));
            return;
        case InternalAction::openGitHub:
            activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::githubToolkit));
            return;
        case InternalAction::openGemini:
            activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::geminiAI));
            return;
        case InternalAction::openVPN:
            activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::quantumVPN));
            return;
        case InternalAction::openSettings:
            activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::settings));
            return;
        }
    } else if (const auto* allow = std::get_if<AllowClassicalNavigation>(&navigation)) {
        allowedClassicalHosts.modify([&allow](auto& hosts) { hosts.insert(allow->lowercasedHost); });
        addressLoad(allow->target, tab, activeTabID.get() == tab.id);
    }
}

bool BrowserViewModel::decidePolicy(BrowserTab& tab, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return false;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri) {
        auto url = Url::parse(uri);
        if (url && url->scheme() && isInternalScheme(*url->scheme())) {
            // Never requested from the network: the engine answers the address itself.
            // Carried out after the decision has been answered, not inside WebKit's callback.
            webkit_policy_decision_ignore(decision);
            std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
            postWeakly([weakTab, url = std::move(*url)](BrowserViewModel& self) {
                auto tab = weakTab.lock();
                if (tab && !tab->isTornDown())
                    self.handleInternalSchemeNavigation(*tab, url);
            });
            return true;
        }
    }
    webkit_policy_decision_use(decision);
    return true;
}

} // namespace sorvanite
