#include "engine/BrowserViewModel.h"

#include "base/AddressLength.h"
#include "base/UnicodeText.h"
#include "base/WebScheme.h"
#include "engine/pages/BlockPages.h"
#include "engine/pages/PageLabel.h"
#include "engine/policy/DownloadResponseRule.h"
#include "engine/policy/NavigationPolicy.h"
#include "tls/TLSInspector.h"
#include "webkit/WebProcessExtensionModule.h"

#include <charconv>
#include <cmath>
#include <variant>

namespace sorvanite {
namespace {

NavigationType navigationTypeOf(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationType::formResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
        break;
    }
    return NavigationType::other;
}

bool isWebScheme(const Url& url)
{
    auto scheme = url.scheme();
    if (!scheme)
        return false;
    std::string lowered = UnicodeText::lowercased(*scheme);
    return lowered == "http" || lowered == "https";
}

// The port an https address names, or 443.
std::uint16_t httpsPort(const Url& url)
{
    auto text = url.port();
    std::uint16_t port = 443;
    if (text && !text->empty())
        std::from_chars(text->data(), text->data() + text->size(), port);
    return port;
}

// Pages whose requests the web process extension guards: web pages, and local files, whose
// pages may ask the web for their images, scripts and frames.
bool needsRequestGuard(const Url& url)
{
    auto scheme = url.scheme();
    return scheme && (isWebScheme(url) || UnicodeText::lowercased(*scheme) == "file");
}

// Why a load that WebKit turned into an empty document of its own accord did not happen.
constexpr std::string_view refusedLoadDescription = "Not allowed to use restricted network port";

// The failures the engine leaves alone: a load it cancelled itself, and one interrupted because
// the policy answered otherwise (an ignored navigation, a download) or a plug-in took it.
bool isIgnoredLoadFailure(const GError* error)
{
    if (!error)
        return true;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
        return true;
    if (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        return true;
    return error->domain == WEBKIT_MEDIA_ERROR && error->code == WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD;
}

} // namespace

// --- Navigation actions -------------------------------------------------------------------------------

bool BrowserViewModel::decidePolicy(BrowserTab& tab, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decideResponsePolicy(tab, WEBKIT_RESPONSE_POLICY_DECISION(decision));

    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Other browsers refuse such an address too; it is not even read.
    if (uri && AddressLength::isTooLong(uri)) {
        webkit_policy_decision_ignore(decision);
        tab.navigationNotLoaded(action);
        showToast(std::string(AddressLength::refusedText));
        return true;
    }

    NavigationAction navigation;
    navigation.address = uri ? uri : "";
    if (refusedWithoutRequestGuard(tab, navigation.address)) {
        webkit_policy_decision_ignore(decision);
        tab.navigationNotLoaded(action);
        return true;
    }
    navigation.type = tab.isHeldHistoryStep(action, navigation.address)
        ? NavigationType::backForward
        : navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    navigation.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    navigation.isRedirect = webkit_navigation_action_is_redirect(action);
    navigation.hasTargetFrame = type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

    AppSettings settings = currentSettings();
    // A system VPN that came or went changes the answer without telling anyone: each navigation
    // brings the tabs' sessions in line with the rule it is decided by.
    followKillSwitch();

    NavigationContext context;
    context.hasTab = true;
    context.isEnginePendingLoad = tab.isPendingEngineLoad(navigation.address);
    context.isMainFrameRedirect = navigation.isRedirect && tab.isMainFrameRedirect(navigation.address);
    context.showsEnginePage = tab.showsEnginePage();
    context.downgradeWarningHost = tab.downgradeWarningHost();
    context.spywareShieldEnabled = spywareShieldEnabled.get();
    context.httpsOnlyEnabled = httpsOnlyEnabled.get();
    context.stripTrackingParams = settings.stripTrackingParams;
    context.killSwitchEnabled = settings.quantumVPNKillSwitch;
    context.sessionHeldByKillSwitch = tab.isHeldByKillSwitch();
    context.tunnelMode = settings.quantumVPNMode;
    context.tunnelProtects = [this, &settings] { return tunnelProtects(settings); };
    context.checkSpyware = [this](const Url& url) { return spywareEngine->checkURL(url); };
    context.reissued = &tab.reissued;

    NavigationDecision decided = NavigationPolicy::decide(navigation, context);
    if (decided.letsWebKitLoad())
        webkit_policy_decision_use(decision);
    else if (decided.as<NavigationDecision::Download>())
        webkit_policy_decision_download(decision);
    else
        webkit_policy_decision_ignore(decision);
    if (!decided.letsWebKitLoad())
        tab.navigationNotLoaded(action);

    // A re-issue is remembered at once, so that the same address coming back before the posted
    // load starts is already known.
    tab.reissued.remember(decided);
    carryOutNavigationDecision(tab, decided, navigation.address);
    return true;
}

void BrowserViewModel::carryOutNavigationDecision(BrowserTab& tab, const NavigationDecision& decision,
                                                  const std::string& address)
{
    using D = NavigationDecision;
    if (const auto* allow = decision.as<D::Allow>()) {
        if (!allow->isMainFrame)
            return;
        recordActivity();
        auto url = Url::parse(address);
        if (url && isWebScheme(*url)) {
            tab.isStartPage.set(false);
            tab.isBlankPage.set(false);
            tab.lastSearchQuery.set(std::nullopt);
            tab.lastRequestedURL.set(*url);
        }
        return;
    }
    if (decision.as<D::Cancel>())
        return;
    if (decision.as<D::Download>() || decision.as<D::RunAction>() || decision.as<D::OpenInNewTab>())
        recordActivity();

    // Everything else changes the tab or opens another one: carried out after WebKit has its
    // answer, never inside its callback.
    std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
    postWeakly([weakTab, decision](BrowserViewModel& self) {
        auto tab = weakTab.lock();
        if (!tab || tab->isTornDown())
            return;
        self.applyNavigationDecision(*tab, decision);
    });
}

void BrowserViewModel::applyNavigationDecision(BrowserTab& tab, const NavigationDecision& decision)
{
    using D = NavigationDecision;
    if (const auto* search = decision.as<D::RunSearch>()) {
        AnonymousSearchProvider provider = HxSearchPlan::providerFor(search->engine, selectedSearchProvider.get());
        selectedSearchProvider.set(provider);
        carryOut(HxSearchPlan::forQuery(UnicodeText::trimmed(search->query), provider,
                                        currentSettings().customSearxngURL, m_searchHosts),
                 tab);
    } else if (const auto* action = decision.as<D::RunAction>()) {
        if (auto known = fromRawValue<InternalAction>(action->name))
            carryOutInternalAction(tab, *known);
    } else if (const auto* allow = decision.as<D::AllowClassical>()) {
        allowedClassicalHosts.modify([&allow](auto& hosts) { hosts.insert(allow->host); });
        reissue(allow->target, tab);
    } else if (const auto* killSwitch = decision.as<D::ShowKillSwitchPage>()) {
        loadInternalPage(tab, BlockPages::renderVPNKillSwitchBlockPage(killSwitch->target.absoluteString(),
                                                                       killSwitch->mode));
    } else if (const auto* spyware = decision.as<D::ShowSpywareBlockPage>()) {
        spywareEngine->recordDetection(std::string(D::ShowSpywareBlockPage::detectionAction),
                                       spyware->target.absoluteString(), spyware->match);
        InternalPage page = BlockPages::renderSpywareBlockPage(spyware->target.absoluteString(), spyware->match);
        // A frame's address never becomes what the tab stands for.
        if (!spyware->isCertainlyMainFrame)
            page.standsFor.reset();
        loadInternalPage(tab, page);
    } else if (const auto* again = decision.as<D::Reissue>()) {
        if (again->tlsStatusText)
            tab.tlsStatusText.set(*again->tlsStatusText);
        reissue(again->address, tab);
    } else if (const auto* loop = decision.as<D::ShowUpgradeLoopError>()) {
        showErrorPage(tab, loop->failedAddress.absoluteString(), D::ShowUpgradeLoopError::message);
    } else if (const auto* newTab = decision.as<D::OpenInNewTab>()) {
        openNewTab(newTab->address, true);
    }
}

void BrowserViewModel::reissue(const Url& address, BrowserTab& tab)
{
    // A fresh request: nothing of the replaced one (method, body, header fields) is kept.
    tab.startEngineLoad(address.absoluteString());
}

void BrowserViewModel::showErrorPage(BrowserTab& tab, const std::string& failingAddress, std::string_view description)
{
    loadInternalPage(tab, errorPage(failingAddress, description));
}

InternalPage BrowserViewModel::errorPage(const std::string& failingAddress, std::string_view description)
{
    InternalPage page = BlockPages::renderErrorPage(failingAddress, description);
    // The error page keeps the tab's page flags; it is titled after what failed.
    page.title = PageLabel::errorTitleOf(failingAddress);
    page.securityState = SecurityState::blocked;
    page.tlsStatusText = "Navigation failed: " + std::string(description);
    return page;
}

bool BrowserViewModel::refusedWithoutRequestGuard(BrowserTab& tab, const std::string& address)
{
    auto url = Url::parse(address);
    if (!url || !needsRequestGuard(*url) || WebProcessExtensionModule::isIn(m_webProcessExtensionsDirectory))
        return false;
    std::string description = "The request guard " +
                              (m_webProcessExtensionsDirectory / WebProcessExtensionModule::fileName).string() +
                              " is missing, so no page is loaded: without it HTTPS-only and tracking-parameter "
                              "stripping would not hold";
    postErrorPage(tab, address, std::move(description));
    return true;
}

void BrowserViewModel::mainFrameUpgraded(BrowserTab& tab, const std::string& plainAddress)
{
    // For the load on its way only: a late report never covers the badge of a committed page.
    if (!tab.mainFrameLoadIsProvisional())
        return;
    auto url = Url::parse(plainAddress);
    auto scheme = url ? url->scheme() : std::nullopt;
    if (scheme && UnicodeText::lowercased(*scheme) == "http" && url->host())
        tab.tlsStatusText.set(NavigationPolicy::upgradeStatusText(*url));
}

// --- Responses ---------------------------------------------------------------------------------------

bool BrowserViewModel::decideResponsePolicy(BrowserTab& tab, WebKitResponsePolicyDecision* decision)
{
    bool canShow = webkit_response_policy_decision_is_mime_type_supported(decision);
    std::optional<std::string_view> disposition;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* field = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (field)
        disposition = field;
    bool downloads = DownloadResponseRule::shouldDownload(canShow, disposition);
    if (downloads)
        webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    else
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        // WebKit shows nothing for "no content" and "reset content" answers either.
        guint status = response ? webkit_uri_response_get_status_code(response) : 0;
        const char* answered = response ? webkit_uri_response_get_uri(response) : nullptr;
        tab.mainResponseDecided(!downloads && status != SOUP_STATUS_NO_CONTENT && status != SOUP_STATUS_RESET_CONTENT,
                                answered ? answered : "");
    }
    return true;
}

// --- Load events and the TLS probe ----------------------------------------------------------------

void BrowserViewModel::loadChanged(BrowserTab& tab, WebKitLoadEvent event)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        pageCommitted(tab);
    else if (event == WEBKIT_LOAD_FINISHED && !tab.loadHasFailed())
        pageFinished(tab);
}

void BrowserViewModel::pageCommitted(BrowserTab& tab)
{
    recordActivity();
    // Back from one of the engine's pages leads elsewhere than WebKit's own step back, which the
    // commit does not change.
    tab.canGoBack.set(tab.canStepBack());
    if (const auto& refused = tab.refusedLoadAddress()) {
        // WebKit shows nothing and reports no failure for such a load: the engine says what happened.
        std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
        postWeakly([weakTab, address = *refused](BrowserViewModel& self) {
            auto tab = weakTab.lock();
            if (tab && !tab->isTornDown())
                self.showErrorPage(*tab, address, refusedLoadDescription);
        });
        return;
    }
    // The engine's own pages name themselves.
    if (const auto& enginePage = tab.shownEnginePage()) {
        applyEnginePageFields(tab, *enginePage, true);
        return;
    }
    // The web view's address names an engine page when the engine asked for one while this page
    // was on its way; the committed document's address is then the page's.
    const char* uri = webkit_web_view_get_uri(tab.webView());
    std::string address = uri && !BrowserTab::isEnginePageDocumentAddress(uri) ? uri : tab.committedDocumentAddress();
    auto url = Url::parse(address);
    if (!url)
        return;

    // Whatever the page is, the tab shows neither the start page nor the blank page any more,
    // and nothing of the page before it (its title, badge or TLS result) stays. It is named after
    // what it is until its document gives it a title.
    tab.isStartPage.set(false);
    tab.isBlankPage.set(false);
    tab.lastSearchQuery.set(std::nullopt);
    tab.title.set(PageLabel::nameOf(*url));
    tab.securityState.set(SecurityState::neutral);
    tab.latestTLSResult.set(std::nullopt);
    // A web page's, a local file's or the blank page's address is the tab's address.
    const bool isLocalFile = UnicodeText::lowercased(url->scheme().value_or("")) == "file";
    if (isWebScheme(*url) || isLocalFile || isBlankPageAddress(*url)) {
        tab.urlString.set(url->absoluteString());
        if (activeTabID.get() == tab.id)
            addressText.set(url->absoluteString());
    }
    if (!isWebScheme(*url)) {
        // A local file, a data page: no TLS to probe, and its own requests go where they go.
        tab.tlsStatusText.set(PageLabel::statusOf(*url));
        return;
    }

    std::string host = url->host().value_or("");
    if (UnicodeText::lowercased(*url->scheme()) != "https" || host.empty()) {
        tab.tlsStatusText.set(std::string(noTLSStatusText));
        return;
    }
    startTLSProbe(tab, *url, host);
}

void BrowserViewModel::startTLSProbe(BrowserTab& tab, const Url& committed, const std::string& host)
{
    AppSettings settings = currentSettings();
    bool postQuantumOnly = hxOnlyEnabled.get();
    bool hostAllowed = allowedClassicalHosts->contains(UnicodeText::lowercased(host));
    tab.tlsStatusText.set("Probing TLS 1.3 Hx (" + host + ")\u2026");

    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
    std::uint64_t generation = tab.navigationGeneration();
    std::string address = committed.absoluteString();
    // The inspector records every result in the audit store, also one that arrives too late.
    // The probe takes the engine's own path: Tor's proxy, the tunnel's loopback proxy, or none
    // while the kill switch blocks the host (the result then says so).
    m_tlsInspector->inspect(host, httpsPort(committed), outboundNetworkPath(host, torEnabled.get(), settings),
                            auditStore,
                            [weakSelf, weakTab, generation, address, postQuantumOnly,
                             hostAllowed](TLSInspectionResult result) {
                                auto self = weakSelf.lock();
                                auto tab = weakTab.lock();
                                // A tab that has moved on since the commit keeps its own badge.
                                if (!self || !tab || tab->isTornDown() || tab->navigationGeneration() != generation)
                                    return;
                                self->applyTLSResult(*tab, address, result, postQuantumOnly && !hostAllowed);
                            });
}

void BrowserViewModel::applyTLSResult(BrowserTab& tab, const std::string& committedAddress,
                                      const TLSInspectionResult& result, bool warnOnClassical)
{
    tab.latestTLSResult.set(result);
    if (result.isPostQuantum) {
        tab.securityState.set(SecurityState::postQuantum);
        tab.tlsStatusText.set("Hx-TLS: " + result.keyExchangeGroup + " (" + result.keyExchangeHex() + ")");
        return;
    }
    tab.securityState.set(SecurityState::classical);
    if (result.errorMessage) {
        // A failed probe never shows the warning.
        tab.tlsStatusText.set("TLS Probe: " + *result.errorMessage);
        return;
    }
    tab.tlsStatusText.set("Classical TLS: " + result.keyExchangeGroup);
    if (!warnOnClassical)
        return;
    webkit_web_view_stop_loading(tab.webView());
    auto url = Url::parse(committedAddress);
    std::optional<std::string> host = url ? url->host() : std::nullopt;
    loadInternalPage(tab, BlockPages::renderHxDowngradeWarning(committedAddress, result),
                     host ? std::optional(UnicodeText::lowercased(*host)) : std::nullopt);
}

void BrowserViewModel::pageFinished(BrowserTab& tab)
{
    // The engine's own pages name themselves.
    if (tab.showsOutsidePage()) {
        // A page may have given itself an address of any length by now.
        const char* uri = webkit_web_view_get_uri(tab.webView());
        auto url = uri ? Url::parse(AddressLength::kept(uri)) : std::nullopt;
        if (url) {
            const char* title = webkit_web_view_get_title(tab.webView());
            tab.title.set(title && *title ? std::string(title) : PageLabel::nameOf(*url));
        }
    }
    if (std::abs(tab.zoomScale.get() - 1.0) > 0.001 && !tab.isStartPage.get())
        applyZoom(tab.zoomScale.get(), tab);
}

void BrowserViewModel::enginePageDropped(BrowserTab& tab)
{
    restoreShownPage(tab);
}

bool BrowserViewModel::loadFailed(BrowserTab& tab, WebKitLoadEvent, const char* failingURI, GError* error)
{
    tab.markLoadFailed();
    if (isIgnoredLoadFailure(error)) {
        // The main frame's load became a download: the tab still shows its page.
        if (error && error->domain == WEBKIT_POLICY_ERROR
            && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
            restoreShownPage(tab);
        return false;
    }
    // The page shown for the failure says what came of the load.
    tab.labelledAsOpening = false;
    std::string failing;
    auto failingURL = failingURI ? Url::parse(failingURI) : std::nullopt;
    if (failingURL)
        failing = failingURL->absoluteString();
    else if (auto requested = tab.lastRequestedURL.get())
        failing = requested->absoluteString();
    // A main-frame load the navigation policy could not tell from a frame's went to the held
    // session, which refused it: that is the kill switch's doing, and its page says so.
    if (failingURL && tab.isHeldByKillSwitch() && isWebScheme(*failingURL)) {
        AppSettings settings = currentSettings();
        if (killSwitchBlocks(failingURL->host().value_or(""), settings)) {
            postKillSwitchPage(tab, *failingURL, settings.quantumVPNMode);
            return true;
        }
    }
    postErrorPage(tab, std::move(failing), error->message ? error->message : "");
    return true;
}

void BrowserViewModel::postKillSwitchPage(BrowserTab& tab, const Url& address, QuantumVPNMode mode)
{
    std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
    postWeakly([weakTab, address, mode](BrowserViewModel& self) {
        auto tab = weakTab.lock();
        if (tab && !tab->isTornDown())
            self.applyNavigationDecision(*tab, NavigationDecision{NavigationDecision::ShowKillSwitchPage{address, mode}});
    });
}

void BrowserViewModel::postErrorPage(BrowserTab& tab, std::string address, std::string description)
{
    std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
    postWeakly([weakTab, address = std::move(address), description = std::move(description)](BrowserViewModel& self) {
        auto tab = weakTab.lock();
        if (tab && !tab->isTornDown())
            self.showErrorPage(*tab, address, description);
    });
}

} // namespace sorvanite
