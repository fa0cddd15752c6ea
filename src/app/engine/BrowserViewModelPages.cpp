#include "engine/BrowserViewModel.h"

#include "base/HtmlEscaping.h"
#include "base/UnicodeText.h"
#include "search/AnonymousSearchEngine.h"
#include "settings/AppTheme.h"

#include <array>
#include <thread>

namespace sorvanite {
namespace {

constexpr std::array<std::string_view, 3> internalSchemes{"hxsearch", "sorvanite-action", "sorvanite-allow-classical"};

constexpr std::string_view blankPageHTML = "<!DOCTYPE html><html><body style='background:#070b14;'></body></html>";

std::string startPageHTML(const AppSettings& settings)
{
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Sorvanite iOS</title></head>"
           "<body style=\"background:#070b14;color:#e6edf7\"><h1 style=\"color:"
        + std::string(primaryAccentHex(settings.theme))
        + "\">Sorvanite</h1><form id=\"f\" action=\"hxsearch://search\" method=\"GET\">"
          "<input id=\"q\" name=\"q\" type=\"search\"></form></body></html>";
}

std::string searchPlaceholderHTML(const std::string& query, const AppSettings& settings, bool viaTor)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\"><style>body{margin:0;min-height:100vh;display:grid;"
           "place-items:center;background:#070b14;color:#e2e8f0;font-family:-apple-system,sans-serif;padding:24px;"
           "text-align:center}.pulse{font-size:16px;color:"
        + std::string(primaryAccentHex(settings.theme))
        + ";font-weight:600}p{font-size:13px;color:#94a3b8}</style></head><body><div><div class=\"pulse\">"
          "Searching anonymously for \u201C"
        + htmlEscaped(query) + "\u201D\u2026</div><p>"
        + (viaTor ? "Routing via Tor SOCKS5" : "Cookie-free ephemeral proxy + STIX 2.1 pre-screen")
        + "</p></div></body></html>";
}

} // namespace

bool BrowserViewModel::isInternalScheme(std::string_view scheme)
{
    for (auto internal : internalSchemes) {
        if (scheme == internal)
            return true;
    }
    return false;
}

void BrowserViewModel::loadInternalPage(BrowserTab& tab, const std::string& html)
{
    tab.raiseNavigationGeneration();
    webkit_web_view_load_html(tab.webView(), html.c_str(), nullptr);
}

void BrowserViewModel::loadStartPage(BrowserTab& tab, const AppSettings& settings)
{
    tab.isStartPage.set(true);
    tab.isBlankPage.set(false);
    tab.lastSearchQuery.set(std::nullopt);
    tab.lastRequestedURL.set(std::nullopt);
    tab.title.set("Start Page");
    tab.urlString.set("");
    tab.latestTLSResult.set(std::nullopt);
    if (activeTabID.get() == tab.id)
        addressText.set("");
    tab.securityState.set(BrowserTab::SecurityState::neutral);
    tab.tlsStatusText.set("Offline Start Page (0 network requests)");
    loadInternalPage(tab, startPageHTML(settings));
}

void BrowserViewModel::loadBlankPage(BrowserTab& tab)
{
    tab.isStartPage.set(false);
    tab.isBlankPage.set(true);
    tab.lastSearchQuery.set(std::nullopt);
    tab.lastRequestedURL.set(std::nullopt);
    tab.title.set("Blank Page");
    tab.urlString.set("");
    if (activeTabID.get() == tab.id)
        addressText.set("");
    tab.securityState.set(BrowserTab::SecurityState::neutral);
    tab.tlsStatusText.set("Blank Ephemeral Tab");
    loadInternalPage(tab, std::string(blankPageHTML));
}

void BrowserViewModel::loadHomepage(BrowserTab& tab, const AppSettings& settings)
{
    switch (settings.homepageMode) {
    case HomepageMode::startPage:
        loadStartPage(tab, settings);
        return;
    case HomepageMode::blank:
        loadBlankPage(tab);
        return;
    case HomepageMode::customURL:
        if (auto url = Url::parse(settings.customHomepageURL); url && url->scheme()) {
            std::string scheme = UnicodeText::lowercased(*url->scheme());
            if (scheme == "http" || scheme == "https") {
                addressLoad(*url, tab, activeTabID.get() == tab.id);
                return;
            }
        }
        loadStartPage(tab, settings);
        return;
    }
}

void BrowserViewModel::runAnonymousSearch(const std::string& rawQuery, BrowserTab& tab)
{
    std::string query = UnicodeText::trimmed(rawQuery);
    AppSettings settings = currentSettings();
    if (query.empty()) {
        loadStartPage(tab, settings);
        return;
    }

    tab.isStartPage.set(false);
    tab.isBlankPage.set(false);
    tab.lastSearchQuery.set(query);
    tab.lastRequestedURL.set(std::nullopt);
    tab.title.set("Search: " + query);
    tab.urlString.set(query);
    if (activeTabID.get() == tab.id)
        addressText.set(query);
    tab.securityState.set(BrowserTab::SecurityState::neutral);
    bool viaTor = torEnabled.get();
    tab.tlsStatusText.set(viaTor ? "Anonymous Search via Tor (" + settings.torHost + ":" + std::to_string(settings.torPort) + ")\u2026"
                                 : std::string("Anonymous Search (Zero Cookies / STIX 2.1)\u2026"));
    AnonymousSearchProvider provider = selectedSearchProvider.get();
    loadInternalPage(tab, searchPlaceholderHTML(query, settings, viaTor));

    // Results apply only while the tab still shows this search: any later page or search in the
    // tab raises its generation, and a late result is then dropped.
    std::uint64_t generation = tab.navigationGeneration();
    AnonymousSearchOptions options;
    options.useTorSOCKS5 = viaTor;
    options.torHost = settings.torHost;
    options.torPort = settings.torPort;
    options.stripTrackerParams = settings.stripTrackingParams;
    options.enableInstantAnswer = settings.showWikipediaInstantAnswer;
    options.enableSTIXScreening = settings.prescreenSearchResultsWithSTIX;
    options.hosts = m_searchHosts;

    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
    std::shared_ptr<MainExecutor> executor = m_mainExecutor;
    std::shared_ptr<const SpywareIoCEngine> spyware = spywareEngine;
    AppTheme theme = settings.theme;
    std::thread([query, options, weakSelf, weakTab, executor, spyware, theme, provider, generation] {
        AnonymousSearchPage page = AnonymousSearchEngine::performAnonymousSearch(query, options, *spyware);
        executor->post([page = std::move(page), weakSelf, weakTab, theme, provider, generation] {
            auto self = weakSelf.lock();
            auto tab = weakTab.lock();
            if (!self || !tab || tab->isTornDown() || tab->navigationGeneration() != generation)
                return;
            std::string html = AnonymousSearchEngine::renderResultsHTML(page, std::nullopt, std::nullopt, provider, theme);
            webkit_web_view_load_html(tab->webView(), html.c_str(), nullptr);
            tab->tlsStatusText.set(std::string(page.viaTor ? "Hx Anon Search via Tor \u00B7 " : "Hx Anon Search \u00B7 ")
                                   + std::to_string(page.results.size()) + " results");
        });
    }).detach();
}

void BrowserViewModel::handleInternalSchemeNavigation(BrowserTab&, const Url&)
{
    // The internal addresses are answered here; until their actions are wired, the load is only
    // refused, so nothing of them ever reaches the network.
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
            webkit_policy_decision_ignore(decision);
            handleInternalSchemeNavigation(tab, *url);
            return true;
        }
    }
    webkit_policy_decision_use(decision);
    return true;
}

} // namespace sorvanite
