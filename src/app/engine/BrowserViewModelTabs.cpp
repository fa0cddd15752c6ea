#include "engine/BrowserViewModel.h"

#include "base/AddressLength.h"
#include "base/UnicodeText.h"
#include "base/WebScheme.h"
#include "engine/pages/PageLabel.h"
#include "engine/policy/HxSearchPlan.h"
#include "shields/TrackerBlocker.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sorvanite {
namespace {

// A zoom as a whole percentage, halves away from zero (1.15 is 115).
long zoomPercentage(double zoom)
{
    return std::lround(zoom * 100.0);
}

struct ReaderModeCall {
    std::weak_ptr<BrowserViewModel> engine;
};

void readerModeFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ReaderModeCall> call(static_cast<ReaderModeCall*>(data));
    GError* rawError = nullptr;
    GObjectPointer<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    GErrorPointer error(rawError);
    auto engine = call->engine.lock();
    // A script error, or a result that is not text, leaves the toast as it is.
    if (!engine || error || !value || !jsc_value_is_string(value.get()))
        return;
    char* text = jsc_value_to_string(value.get());
    bool on = text && std::string_view(text) == "ON";
    g_free(text);
    // Set directly: this toast stays until another one replaces it.
    engine->toastMessage.set(std::string(on ? "Reader Mode ON" : "Reader Mode OFF"));
}

} // namespace

// --- Factory, observation and the address load ------------------------------------------------------

std::shared_ptr<BrowserTab> BrowserViewModel::makeTab(const AppSettings& settings)
{
    BrowserTab::Configuration configuration;
    configuration.torEnabled = torEnabled.get();
    configuration.quantumProxyConfig = quantumVPNManager->activeBrowserProxyConfiguration();
    configuration.userAgent = SettingsManager::resolvedUserAgent(settings);
    if (trackerShieldEnabled.get())
        configuration.trackerRuleList = m_trackerRuleList;
    if (httpsOnlyEnabled.get())
        configuration.httpsRuleList = m_httpsRuleList;
    configuration.torHost = settings.torHost;
    configuration.torPort = settings.torPort;
    configuration.pageZoom = settings.defaultPageZoom;
    configuration.hardeningScript = currentHardeningScript(settings);
    configuration.requestRules = currentRequestRules(settings);
    configuration.webProcessExtensionsDirectory = m_webProcessExtensionsDirectory;
    configuration.killSwitchProxyURI = killSwitchProxyURI();
    configuration.heldByKillSwitch =
        tabIsHeld(BrowserTab::proxyURIFor(configuration.torEnabled, configuration.torHost, configuration.torPort,
                                          configuration.quantumProxyConfig),
                  settings);

    auto tab = BrowserTab::create(std::move(configuration), weak_from_this());
    if (!tab) {
        showToast("Tab not opened (" + std::string(Uuid::randomFailureText) + ")");
        return nullptr;
    }
    applyZoom(tab->zoomScale.get(), *tab);
    observeTab(tab);
    return tab;
}

PageRequestRules BrowserViewModel::currentRequestRules(const AppSettings& settings) const
{
    return PageRequestRules{httpsOnlyEnabled.get(), settings.stripTrackingParams};
}

std::optional<UserScript> BrowserViewModel::currentHardeningScript(const AppSettings& settings) const
{
    bool tunnelActive = settings.quantumVPNMode != QuantumVPNMode::off
        || quantumVPNManager->activeBrowserProxyConfiguration().has_value();
    bool blockWebRTC = tunnelActive || torEnabled.get() || settings.blockWebRTCAlways;
    bool hardenFingerprint = trackerShieldEnabled.get() && settings.hardenFingerprintJS;
    auto script = TrackerBlocker::antiFingerprintAndWebRTCScript(blockWebRTC, hardenFingerprint);
    // Without a seed from the system's generator there is no script rather than a predictable one.
    if (!script)
        return std::nullopt;
    return *script;
}

void BrowserViewModel::observeTab(const std::shared_ptr<BrowserTab>& tab)
{
    std::weak_ptr<BrowserTab> weakTab = tab;
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    std::shared_ptr<MainExecutor> executor = m_mainExecutor;

    // Each change posts one task that reads the web view's value when it runs, so late or merged
    // tasks still leave the tab with the latest values. The task keeps the web view alive.
    auto onChange = [weakTab, executor](auto update) {
        return [weakTab, executor, update] {
            auto tab = weakTab.lock();
            if (!tab)
                return;
            GObjectPointer<WebKitWebView> webView(WEBKIT_WEB_VIEW(g_object_ref(tab->webView())));
            executor->post([weakTab, update, webView = std::move(webView)] {
                if (auto tab = weakTab.lock())
                    update(*tab, webView.get());
            });
        };
    };

    auto addressStep = [weakSelf](BrowserTab& tab, WebKitWebView* webView) {
        auto self = weakSelf.lock();
        // The engine's own pages set the address themselves; until one commits, the web view
        // still reports the page it replaces.
        if (!self || self->activeTabID.get() != tab.id || tab.isStartPage.get() || tab.isBlankPage.get()
            || tab.isOnEnginePage())
            return;
        const char* uri = webkit_web_view_get_uri(webView);
        if (!uri)
            return;
        // A page may give itself an address of any length without a navigation (the history
        // API), as often as it likes: the tab keeps no more of it than it would load, and reads
        // nothing again while the address stays what the tab and the field already show.
        std::string address = AddressLength::kept(uri);
        if (address == tab.urlString.get() && address == self->addressText.get())
            return;
        auto url = Url::parse(address);
        if (!url || !url->scheme() || !url->scheme()->starts_with("http"))
            return;
        tab.urlString.set(url->absoluteString());
        self->addressText.set(url->absoluteString());
    };

    std::vector<ObservationToken> observations;
    observations.push_back(tab->observeProperty("estimated-load-progress", onChange([](BrowserTab& tab, WebKitWebView* webView) {
        tab.estimatedProgress.set(webkit_web_view_get_estimated_load_progress(webView));
    })));
    observations.push_back(tab->observeProperty("is-loading", onChange([addressStep, weakSelf](BrowserTab& tab, WebKitWebView* webView) {
        tab.isLoading.set(tab.isLoadingForTheUser());
        tab.canGoBack.set(tab.canStepBack());
        tab.canGoForward.set(webkit_web_view_can_go_forward(webView));
        addressStep(tab, webView);
        if (auto self = weakSelf.lock())
            self->sayWhenNoPageCame(tab);
    })));
    // A navigation the user asked for is loading before WebKit starts it, and while it is asked
    // for again.
    observations.push_back(tab->observeHeldNavigation(onChange([](BrowserTab& tab, WebKitWebView*) {
        tab.isLoading.set(tab.isLoadingForTheUser());
    })));
    observations.push_back(tab->observeBackForwardList(onChange([](BrowserTab& tab, WebKitWebView*) {
        tab.canGoBack.set(tab.canStepBack());
    })));
    observations.push_back(tab->observeBackForwardList(onChange([](BrowserTab& tab, WebKitWebView* webView) {
        tab.canGoForward.set(webkit_web_view_can_go_forward(webView));
    })));
    // The address also follows in-page navigations, which change the URI without a load.
    observations.push_back(tab->observeProperty("uri", onChange(addressStep)));
    // A page's own title (a web page's, a local file's, a data page's), as soon as it has one;
    // the engine's own pages name themselves.
    observations.push_back(tab->observeProperty("title", onChange([](BrowserTab& tab, WebKitWebView* webView) {
        const char* title = webkit_web_view_get_title(webView);
        if (!title || !*title || !tab.showsOutsidePage())
            return;
        tab.title.set(title);
    })));
    m_observationsByTab[tab->id.string()] = std::move(observations);
}

void BrowserViewModel::retireTab(BrowserTab& tab)
{
    tab.tearDown();
    m_observationsByTab.erase(tab.id.string());
    m_pageDialogs.cancelRequestsOfTab(tab.id);
}

void BrowserViewModel::nameNewTabAfter(const Url& url, BrowserTab& tab)
{
    // A tab that shows a page keeps its title and badge until the next one commits; a new one
    // would otherwise claim to be the start page until then, or for ever if its load becomes a
    // download.
    if (tab.hasCommittedAPage())
        return;
    tab.title.set(PageLabel::nameOf(url));
    tab.securityState.set(SecurityState::neutral);
    tab.tlsStatusText.set(PageLabel::openingStatusOf(url));
    tab.labelledAsOpening = true;
}

void BrowserViewModel::sayWhenNoPageCame(BrowserTab& tab)
{
    // WebKit ends such a load without a page and often without a failure: an answer without
    // content, a navigation its policy dropped.
    if (!tab.labelledAsOpening || tab.hasCommittedAPage() || tab.isOnEnginePage() || tab.isTornDown()
        || webkit_web_view_is_loading(tab.webView()))
        return;
    tab.labelledAsOpening = false;
    auto asked = tab.lastRequestedURL.get();
    if (!asked)
        return;
    tab.title.set(PageLabel::nameOf(*asked));
    tab.securityState.set(SecurityState::neutral);
    tab.tlsStatusText.set(PageLabel::noPageStatusOf(*asked));
}

void BrowserViewModel::addressLoad(const Url& url, BrowserTab& tab, bool setAddressText, bool clearSearchQuery)
{
    if (AddressLength::isTooLong(url.absoluteString())) {
        refuseAddress(tab, AddressLength::refusedText);
        return;
    }
    if (isScriptAddress(url.absoluteString())) {
        // Never loaded (BrowserTab::startEngineLoad); the tab and the user hear why.
        refuseAddress(tab, refusedScriptAddressText);
        return;
    }
    if (BrowserTab::isEnginePageDocumentAddress(url.absoluteString())) {
        // The documents of the browser's own pages are never loaded by their address.
        refuseAddress(tab, refusedEnginePageAddressText);
        return;
    }
    // Put back should the load end without a page of its own.
    rememberShownPage(tab);
    nameNewTabAfter(url, tab);
    tab.isStartPage.set(false);
    tab.isBlankPage.set(false);
    if (clearSearchQuery)
        tab.lastSearchQuery.set(std::nullopt);
    tab.lastRequestedURL.set(url);
    tab.urlString.set(url.absoluteString());
    if (setAddressText)
        addressText.set(url.absoluteString());
    // WebKitGTK requests carry no timeout of their own: its network layer's timeouts apply
    // instead of addressLoadTimeout.
    reissue(url, tab);
}

void BrowserViewModel::refuseAddress(BrowserTab& tab, std::string_view why)
{
    // A tab that shows a page keeps it, with its title and badge; one that shows none says why.
    if (!tab.hasCommittedAPage()) {
        tab.labelledAsOpening = false;
        tab.title.set(std::string(refusedAddressTitle));
        tab.securityState.set(SecurityState::blocked);
        tab.tlsStatusText.set(std::string(why));
    }
    showToast(std::string(why));
}

void BrowserViewModel::restoreShownPage(BrowserTab& tab)
{
    auto shown = std::exchange(tab.shownBeforeEngineLoad, std::nullopt);
    if (!shown)
        return;
    tab.isStartPage.set(shown->isStartPage);
    tab.isBlankPage.set(shown->isBlankPage);
    tab.lastSearchQuery.set(shown->lastSearchQuery);
    tab.urlString.set(shown->urlString);
    tab.lastRequestedURL.set(shown->lastRequestedURL);
    tab.title.set(shown->title);
    tab.securityState.set(shown->securityState);
    tab.tlsStatusText.set(shown->tlsStatusText);
    tab.latestTLSResult.set(shown->latestTLSResult);
    // The page may have named itself since.
    const char* title = webkit_web_view_get_title(tab.webView());
    if (tab.showsOutsidePage() && title && *title)
        tab.title.set(title);
    if (activeTabID.get() == tab.id)
        addressText.set(addressTextOf(tab));
}

void BrowserViewModel::rememberShownPage(BrowserTab& tab)
{
    if (!tab.hasCommittedAPage() || tab.shownBeforeEngineLoad)
        return;
    tab.shownBeforeEngineLoad =
        BrowserTab::ShownPage{tab.isStartPage.get(),   tab.isBlankPage.get(),  tab.lastSearchQuery.get(),
                              tab.urlString.get(),     tab.lastRequestedURL.get(), tab.title.get(),
                              tab.securityState.get(), tab.tlsStatusText.get(), tab.latestTLSResult.get()};
}

std::string BrowserViewModel::addressTextOf(const BrowserTab& tab)
{
    if (tab.isStartPage.get() || tab.isBlankPage.get())
        return "";
    return tab.lastSearchQuery.get().value_or(tab.urlString.get());
}

// --- Tab commands ----------------------------------------------------------------------------------

void BrowserViewModel::navigate(std::string_view input)
{
    auto tab = activeTab();
    if (!tab)
        return;
    recordActivity();
    tab->noteUsersCommand();
    // Neither loaded nor searched for: the tab keeps what it shows.
    if (AddressLength::isTooLong(input)) {
        refuseAddress(*tab, AddressLength::refusedText);
        return;
    }

    carryOut(HxSearchPlan::forQuery(input, selectedSearchProvider.get(), currentSettings().customSearxngURL,
                                    m_searchHosts),
             *tab);
}

void BrowserViewModel::carryOut(const HxSearchPlan& plan, BrowserTab& tab)
{
    if (std::holds_alternative<HxSearchPlan::ShowStartPage>(plan.value))
        loadStartPage(tab, currentSettings());
    else if (const auto* search = std::get_if<HxSearchPlan::RunInAppSearch>(&plan.value))
        runAnonymousSearch(search->query, tab);
    else if (const auto* load = std::get_if<HxSearchPlan::Load>(&plan.value))
        addressLoad(load->address, tab, activeTabID.get() == tab.id);
    // Nothing: the provider built no address; the address field keeps the typed text.
}

std::shared_ptr<BrowserTab> BrowserViewModel::openNewTab(std::optional<Url> url, bool select)
{
    recordActivity();
    AppSettings settings = currentSettings();
    auto tab = makeTab(settings);
    if (!tab)
        return nullptr;
    tabs.modify([&tab](auto& list) { list.push_back(tab); });
    if (select)
        activeTabID.set(tab->id);
    if (url)
        addressLoad(*url, *tab, select, false);
    else
        loadHomepage(*tab, settings);
    return tab;
}

void BrowserViewModel::openTypedAddressInNewTab(std::string_view input)
{
    recordActivity();
    auto tab = makeTab(currentSettings());
    if (!tab)
        return;
    tabs.modify([&tab](auto& list) { list.push_back(tab); });
    activeTabID.set(tab->id);
    // An address too long to load is not put into the field either (navigate() refuses it).
    addressText.set(AddressLength::isTooLong(input) ? std::string() : std::string(input));
    navigate(input);
}

void BrowserViewModel::selectTab(const Uuid& id)
{
    recordActivity();
    auto selected = tab(id);
    if (!selected)
        return;
    activeTabID.set(id);
    addressText.set(addressTextOf(*selected));
}

void BrowserViewModel::closeTab(const Uuid& id)
{
    recordActivity();
    auto list = tabs.get();
    auto position = std::ranges::find_if(list, [&id](const auto& tab) { return tab->id == id; });
    if (position == list.end())
        return;
    auto index = static_cast<std::size_t>(position - list.begin());
    auto closed = *position;
    list.erase(position);
    tabs.set(list);
    retireTab(*closed);

    if (list.empty()) {
        openNewTab(std::nullopt, true);
        return;
    }
    if (activeTabID.get() == id)
        selectTab(list[std::min(index, list.size() - 1)]->id);
}

void BrowserViewModel::goHome()
{
    auto tab = activeTab();
    if (!tab)
        return;
    recordActivity();
    tab->noteUsersCommand();
    loadStartPage(*tab, currentSettings());
}

void BrowserViewModel::goBack()
{
    recordActivity();
    if (auto tab = activeTab())
        tab->goBack();
}

void BrowserViewModel::goForward()
{
    recordActivity();
    if (auto tab = activeTab())
        tab->goForward();
}

void BrowserViewModel::reloadOrStop()
{
    auto tab = activeTab();
    if (!tab)
        return;
    recordActivity();
    if (tab->isLoadingForTheUser() || tab->isEnginePageOnItsWay()) {
        tab->stopLoading();
        // The load stopped before its commit leaves the tab on the page the view still shows.
        restoreShownPage(*tab);
        // A view whose web process ended shows nothing: the tab says so of the page it stands
        // for, as it did when the process ended (whatever was on its way then).
        if (tab->webProcessEndedSinceCommit())
            webProcessEnded(*tab, tab->showsEnginePage() ? tab->committedDocumentAddress() : tab->urlString.get());
    } else if (tab->isStartPage.get())
        loadStartPage(*tab, currentSettings());
    else if (auto query = tab->lastSearchQuery.get())
        runAnonymousSearch(*query, *tab);
    else if (tab->showsEnginePage()) {
        // An engine page is never reloaded as a document: the address it stands for is asked
        // for again, and one that stands for none stays.
        auto address = tab->enginePageAddress();
        if (auto url = address ? Url::parse(*address) : std::nullopt)
            addressLoad(*url, *tab, activeTabID.get() == tab->id);
    } else if (auto url = tab->webProcessEndedSinceCommit() ? Url::parse(tab->urlString.get()) : std::nullopt)
        // No web process holds the page any more: its address is asked for afresh.
        addressLoad(*url, *tab, activeTabID.get() == tab->id);
    else
        tab->reload();
}

void BrowserViewModel::adjustZoom(double delta)
{
    auto tab = activeTab();
    if (!tab)
        return;
    double zoom = std::clamp(tab->zoomScale.get() + delta, minimumZoom, maximumZoom);
    tab->zoomScale.set(zoom);
    applyZoom(zoom, *tab);
    showZoomToast(zoom);
}

void BrowserViewModel::resetZoom()
{
    auto tab = activeTab();
    if (!tab)
        return;
    double zoom = currentSettings().defaultPageZoom;
    tab->zoomScale.set(zoom);
    applyZoom(zoom, *tab);
    showZoomToast(zoom);
}

void BrowserViewModel::applyZoom(double zoom, BrowserTab& tab)
{
    // WebKitGTK's page zoom, which holds across the tab's loads.
    webkit_web_view_set_zoom_level(tab.webView(), static_cast<double>(zoomPercentage(zoom)) / 100.0);
}

void BrowserViewModel::showZoomToast(double zoom)
{
    showToast("Zoom: " + std::to_string(zoomPercentage(zoom)) + "%");
}

void BrowserViewModel::findInPage(bool forward)
{
    auto tab = activeTab();
    if (!tab)
        return;
    std::string query = UnicodeText::trimmed(findQuery.get());
    if (query.empty())
        return;
    WebKitFindController* finder = webkit_web_view_get_find_controller(tab->webView());
    const char* current = webkit_find_controller_get_search_text(finder);
    if (current && query == current) {
        if (forward)
            webkit_find_controller_search_next(finder);
        else
            webkit_find_controller_search_previous(finder);
        return;
    }
    guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (!forward)
        options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    webkit_find_controller_search(finder, query.c_str(), options, G_MAXUINT);
}

void BrowserViewModel::toggleReaderMode()
{
    auto tab = activeTab();
    if (!tab || tab->isStartPage.get() || tab->isBlankPage.get())
        return;
    auto call = std::make_unique<ReaderModeCall>(ReaderModeCall{weak_from_this()});
    std::string_view script = TrackerBlocker::readerModeToggleScript;
    webkit_web_view_evaluate_javascript(tab->webView(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, readerModeFinished, call.release());
}

} // namespace sorvanite
