#include "engine/BrowserTab.h"

#include "base/UnicodeText.h"
#include "base/WebScheme.h"
#include "engine/policy/PageDialogOrigin.h"
#include "webkit/HttpsUpgradeMessage.h"
#include "webkit/WebProcessProgressMessage.h"
#include "webkit/PageRequestRulesMessage.h"
#include "webkit/WebKitContentRuleList.h"
#include "webkit/WebKitUserScripts.h"

#include <gtk/gtk.h>
#include <algorithm>
#include <openssl/crypto.h>
#include <utility>

namespace sorvanite {

// One handler connected to the web view or one of its objects; disconnected at most once.
struct BrowserTab::SignalConnection {
    gpointer instance = nullptr;
    gulong handlerID = 0;

    void disconnect()
    {
        if (handlerID != 0 && instance)
            g_signal_handler_disconnect(instance, handlerID);
        handlerID = 0;
    }
};

namespace {

using Handler = std::function<void()>;

void notifyTrampoline(GObject*, GParamSpec*, gpointer handler)
{
    (*static_cast<Handler*>(handler))();
}

void backForwardChangedTrampoline(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer handler)
{
    (*static_cast<Handler*>(handler))();
}

void destroyHandler(gpointer handler, GClosure*)
{
    std::unique_ptr<Handler>(static_cast<Handler*>(handler));
}

// "socks5://host:port" for Tor's endpoint: a blank host is 127.0.0.1, port 0 is 9050.
std::string torProxyURI(const std::string& torHost, std::uint16_t torPort)
{
    std::string host = UnicodeText::trimmed(torHost);
    if (host.empty())
        host = "127.0.0.1";
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    std::uint16_t port = torPort == 0 ? 9050 : torPort;
    return "socks5://" + host + ":" + std::to_string(port);
}

// Every request of `session` goes to `proxyURI` (none: direct), except to the hosts in
// `exceptions` (null-terminated), which go direct.
void setProxy(WebKitNetworkSession* session, const std::string& proxyURI, const char* const* exceptions)
{
    if (proxyURI.empty()) {
        // Never DEFAULT: that would follow the desktop's proxy settings.
        webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxyURI.c_str(), exceptions);
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

constexpr const char* noExceptions[] = {nullptr};

// Where a held tab's requests go when the engine named no proxy for it: the discard port, which
// nothing on these machines serves. The engine always names a port it keeps closed itself.
constexpr std::string_view fallbackKillSwitchProxyURI = "http://127.0.0.1:9";

void addRules(WebKitUserContentManager* manager, const std::shared_ptr<const ContentRuleList>& trackerRuleList,
              const std::shared_ptr<const ContentRuleList>& httpsRuleList,
              const std::optional<UserScript>& hardeningScript)
{
    for (const auto* list : {trackerRuleList.get(), httpsRuleList.get()}) {
        if (const auto* webKitList = dynamic_cast<const WebKitContentRuleList*>(list))
            webkit_user_content_manager_add_filter(manager, webKitList->filter());
    }
    if (hardeningScript) {
        auto script = makeWebKitUserScript(*hardeningScript);
        webkit_user_content_manager_add_script(manager, script.get());
    }
    // Tells the top page's own dialogs from a frame's.
    if (const auto& marking = PageDialogOrigin::markingScript()) {
        auto script = makeWebKitUserScript(*marking);
        webkit_user_content_manager_add_script(manager, script.get());
    }
}

bool isWebAddress(const std::string& address)
{
    auto url = Url::parse(address);
    return url && hasWebScheme(*url);
}

// Takes the web view out of whatever container holds it.
void detachFromParent(GtkWidget* widget)
{
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent)
        return;
    if (GTK_IS_WINDOW(parent))
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    else if (GTK_IS_BOX(parent))
        gtk_box_remove(GTK_BOX(parent), widget);
    else if (GTK_IS_STACK(parent))
        gtk_stack_remove(GTK_STACK(parent), widget);
    else if (GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) == widget)
        gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
    else if (GTK_IS_OVERLAY(parent))
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), widget);
    else if (GTK_IS_FRAME(parent))
        gtk_frame_set_child(GTK_FRAME(parent), nullptr);
    else if (GTK_IS_SCROLLED_WINDOW(parent))
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), nullptr);
    else
        gtk_widget_unparent(widget);
}

} // namespace

std::shared_ptr<BrowserTab> BrowserTab::create(Configuration configuration, std::weak_ptr<BrowserTabDelegate> delegate)
{
    auto id = Uuid::tryRandom();
    if (!id)
        return nullptr;
    return std::make_shared<BrowserTab>(PassKey{}, *id, std::move(configuration), std::move(delegate));
}

BrowserTab::BrowserTab(PassKey, Uuid id, Configuration configuration, std::weak_ptr<BrowserTabDelegate> delegate)
    : id(id)
    , zoomScale(configuration.pageZoom)
    , m_delegate(std::move(delegate))
{
    m_dataStore.reset(webkit_network_session_new_ephemeral());

    // The network path, first match wins: Tor, then the tunnel's loopback proxy, then direct.
    m_proxyURI = proxyURIFor(configuration.torEnabled, configuration.torHost, configuration.torPort,
                             configuration.quantumProxyConfig);
    if (!configuration.torEnabled)
        m_quantumProxyConfig = std::move(configuration.quantumProxyConfig);
    m_killSwitchProxyURI = configuration.killSwitchProxyURI.empty() ? std::string(fallbackKillSwitchProxyURI)
                                                                    : std::move(configuration.killSwitchProxyURI);
    m_heldByKillSwitch = configuration.heldByKillSwitch;
    if (m_heldByKillSwitch)
        setProxy(m_dataStore.get(), m_killSwitchProxyURI, killSwitchExemptHosts);
    else
        setProxy(m_dataStore.get(), m_proxyURI, noExceptions);

    // No third-party cookies and tracking prevention on, in every tab.
    webkit_network_session_set_itp_enabled(m_dataStore.get(), TRUE);
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(m_dataStore.get()),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);

    m_userContentManager.reset(webkit_user_content_manager_new());
    addRules(m_userContentManager.get(), configuration.trackerRuleList, configuration.httpsRuleList,
             configuration.hardeningScript);
    m_httpsRuleList = configuration.httpsRuleList;

    // The extension folder is set before anything loads: WebKit opens it to a web process's
    // sandbox only when it is known at the process's launch (and an empty one keeps the process
    // from starting at all).
    m_webContext.reset(webkit_web_context_new());
    if (!configuration.webProcessExtensionsDirectory.empty())
        webkit_web_context_set_web_process_extensions_directory(m_webContext.get(),
                                                                configuration.webProcessExtensionsDirectory.c_str());
    m_requestRules = configuration.requestRules;
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        m_webContext.get(), PageRequestRulesMessage::encode(m_requestRules));

    m_webView = adoptGObject(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_webContext.get(),
                                                          "network-session", m_dataStore.get(),
                                                          "user-content-manager", m_userContentManager.get(),
                                                          nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(m_webView.get());
    if (configuration.userAgent)
        webkit_settings_set_user_agent(settings, configuration.userAgent->c_str());
    // Swipe navigation stays off: WebKitGTK snapshots the page for the gesture when a navigation
    // leaves it, and crashes doing so for a web view that has no window (every background tab).
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    GdkRGBA background{static_cast<float>(backgroundRed), static_cast<float>(backgroundGreen),
                       static_cast<float>(backgroundBlue), 1.0f};
    webkit_web_view_set_background_color(m_webView.get(), &background);

    connectWebViewSignals();
}

BrowserTab::~BrowserTab()
{
    stopHeldNavigationChecks();
    disconnectAll();
    if (!m_tornDown)
        refuseDownloads();
}

std::string BrowserTab::proxyURIFor(bool torEnabled, const std::string& torHost, std::uint16_t torPort,
                                    const std::optional<ProxyConfiguration>& quantumProxyConfig)
{
    if (torEnabled)
        return torProxyURI(torHost, torPort);
    return quantumProxyConfig ? quantumProxyConfig->proxyURL() : std::string();
}

void BrowserTab::holdForKillSwitch(bool held)
{
    if (held == m_heldByKillSwitch || m_tornDown)
        return;
    m_heldByKillSwitch = held;
    if (held)
        setProxy(m_dataStore.get(), m_killSwitchProxyURI, killSwitchExemptHosts);
    else
        setProxy(m_dataStore.get(), m_proxyURI, noExceptions);
}

void BrowserTab::connectWebViewSignals()
{
    auto connect = [this](const char* signal, GCallback callback) {
        auto connection = std::make_shared<SignalConnection>();
        connection->instance = m_webView.get();
        connection->handlerID = g_signal_connect(m_webView.get(), signal, callback, this);
        m_connections.push_back(std::move(connection));
    };
    connect("decide-policy", G_CALLBACK(onDecidePolicy));
    connect("load-changed", G_CALLBACK(onLoadChanged));
    connect("notify::uri", G_CALLBACK(onAddressChanged));
    connect("notify::is-loading", G_CALLBACK(onLoadingChanged));
    connect("load-failed", G_CALLBACK(onLoadFailed));
    connect("authenticate", G_CALLBACK(onAuthenticate));
    connect("script-dialog", G_CALLBACK(onScriptDialog));
    connect("web-process-terminated", G_CALLBACK(onWebProcessTerminated));

    auto history = std::make_shared<SignalConnection>();
    history->instance = webkit_web_view_get_back_forward_list(m_webView.get());
    history->handlerID = g_signal_connect(history->instance, "changed", G_CALLBACK(onBackForwardListChanged), this);
    m_connections.push_back(std::move(history));

    // What the tab's web processes report; the context is the tab's own.
    auto context = std::make_shared<SignalConnection>();
    context->instance = m_webContext.get();
    context->handlerID = g_signal_connect(m_webContext.get(), "user-message-received", G_CALLBACK(onExtensionMessage), this);
    m_connections.push_back(std::move(context));

    auto session = std::make_shared<SignalConnection>();
    session->instance = m_dataStore.get();
    session->handlerID = g_signal_connect(m_dataStore.get(), "download-started", G_CALLBACK(onDownloadStarted), this);
    m_connections.push_back(std::move(session));
}

ObservationToken BrowserTab::track(gpointer instance, gulong handlerID)
{
    auto connection = std::make_shared<SignalConnection>();
    connection->instance = instance;
    connection->handlerID = handlerID;
    m_connections.push_back(connection);
    std::weak_ptr<SignalConnection> weakConnection = connection;
    return ObservationToken([weakConnection] {
        if (auto connection = weakConnection.lock())
            connection->disconnect();
    });
}

ObservationToken BrowserTab::observeProperty(const char* propertyName, std::function<void()> handler)
{
    if (m_tornDown)
        return {};
    std::string signal = std::string("notify::") + propertyName;
    auto boxed = std::make_unique<Handler>(std::move(handler));
    gulong handlerID = g_signal_connect_data(m_webView.get(), signal.c_str(), G_CALLBACK(notifyTrampoline),
                                             boxed.release(), destroyHandler, GConnectFlags(0));
    return track(m_webView.get(), handlerID);
}

ObservationToken BrowserTab::observeBackForwardList(std::function<void()> handler)
{
    if (m_tornDown)
        return {};
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(m_webView.get());
    auto boxed = std::make_unique<Handler>(std::move(handler));
    gulong handlerID = g_signal_connect_data(list, "changed", G_CALLBACK(backForwardChangedTrampoline),
                                             boxed.release(), destroyHandler, GConnectFlags(0));
    return track(list, handlerID);
}

void BrowserTab::replaceContentRules(const std::shared_ptr<const ContentRuleList>& trackerRuleList,
                                     const std::shared_ptr<const ContentRuleList>& httpsRuleList,
                                     const std::optional<UserScript>& hardeningScript)
{
    webkit_user_content_manager_remove_all_filters(m_userContentManager.get());
    webkit_user_content_manager_remove_all_scripts(m_userContentManager.get());
    addRules(m_userContentManager.get(), trackerRuleList, httpsRuleList, hardeningScript);
    m_httpsRuleList = httpsRuleList;
}

void BrowserTab::setRequestRules(const PageRequestRules& rules)
{
    if (rules == m_requestRules)
        return;
    m_requestRules = rules;
    // For the web processes WebKit starts from now on (a new site, a crash) ...
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        m_webContext.get(), PageRequestRulesMessage::encode(m_requestRules));
    // ... and for the running ones, which read the message before any later load of the tab.
    webkit_web_context_send_message_to_all_extensions(
        m_webContext.get(), webkit_user_message_new(PageRequestRulesMessage::name, PageRequestRulesMessage::encode(m_requestRules)));
}

void BrowserTab::disconnectAll()
{
    for (auto& connection : m_connections)
        connection->disconnect();
    m_connections.clear();
}

void BrowserTab::tearDown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    giveUpHeldNavigation();
    // Nothing of the page may run or reach the network once its tab goes, not even the statement
    // after a dialog that the teardown answers: no handler hears the web view again, every request
    // of the session goes to the proxy that leads nowhere (the loopback names included), and the
    // page's web process is ended before any of its dialogs is answered.
    disconnectAll();
    webkit_web_view_stop_loading(m_webView.get());
    setProxy(m_dataStore.get(), m_killSwitchProxyURI, noExceptions);
    webkit_web_view_terminate_web_process(m_webView.get());
    refuseDownloads();
    m_delegate.reset();
    webkit_user_content_manager_remove_all_filters(m_userContentManager.get());
    m_httpsRuleList = nullptr;
    detachFromParent(GTK_WIDGET(m_webView.get()));
}

bool BrowserTab::answerProxyAuthentication(WebKitAuthenticationRequest* request)
{
    // Only the tunnel's proxy has a credential, and it is offered once: a proxy that refuses it
    // would refuse it again.
    if (!m_quantumProxyConfig || webkit_authentication_request_is_retry(request)) {
        webkit_authentication_request_cancel(request);
        return true;
    }
    std::string password = m_quantumProxyConfig->passwordText();
    WebKitCredential* credential = webkit_credential_new(m_quantumProxyConfig->userName.c_str(), password.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    OPENSSL_cleanse(password.data(), password.size());
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return true;
}

gboolean BrowserTab::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (webkit_navigation_action_is_user_gesture(action))
            tab.noteUsersCommand();
        // An engine page's document: loaded when it is the engine's page on its way, else (a
        // page or a reload asking for one) not at all.
        if (uri && isEnginePageDocumentAddress(uri)) {
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && tab.isUncommittedEnginePage(uri)) {
                // Given the short waits: nothing of it comes from the network.
                if (tab.isHeldNavigation(action, uri))
                    tab.heldNavigationTakenUp(false, tab.leadsToAnotherSite(uri));
                webkit_policy_decision_use(decision);
            } else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // While the user's navigation is held, the page's own may neither cancel nor replace it.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && tab.m_heldNavigation) {
            if (tab.isHeldNavigation(action, uri ? uri : "")) {
                bool anotherSite = tab.leadsToAnotherSite(uri ? uri : "");
                tab.heldNavigationTakenUp(anotherSite, anotherSite);
                // A step within the shown document starts no load: nothing is left to hold, and the
                // page's own answer to it (a hashchange handler) must go through.
                if (tab.isHeldStepWithinTheShownDocument())
                    tab.giveUpHeldNavigation();
            } else if (webkit_navigation_action_is_user_gesture(action) || tab.isStepAnswerWithinTheShownDocument(uri ? uri : ""))
                // The user acted in the page since: that is the later command. Or the page
                // answered the user's step among its own entries, within itself.
                tab.giveUpHeldNavigation();
            else if (tab.isPagesOwnNavigationWhileHeld(action)) {
                tab.pagesOwnNavigationRefused();
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    }
    auto delegate = tab.m_delegate.lock();
    if (!delegate)
        return FALSE;
    auto keepAlive = tab.shared_from_this();
    return delegate->decidePolicy(tab, decision, type) ? TRUE : FALSE;
}

void BrowserTab::startEngineLoad(const std::string& address)
{
    // WebKit would run such an address as a script in the page the tab shows. Nothing the engine
    // loads ever is one; should one come this far all the same, it is not loaded.
    if (isScriptAddress(address))
        return;
    ++m_loadCommandCount;
    m_pendingEngineLoad = address;
    m_pendingEngineLoadAsWebKitHasIt.reset();
    // The load replaces the engine pages on their way, should WebKit not have shown them yet.
    m_enginePageOnItsWay = false;
    m_enginePagesGivenUpTo = m_enginePageCount;
    const char* shown = webkit_web_view_get_uri(m_webView.get());
    std::string shownWhenAsked = shown ? shown : "";
    // By its text: webkit_uri_request_new() reads a non-ASCII address as Latin-1 and would take
    // "http://bücher.example/" to another host.
    webkit_web_view_load_uri(m_webView.get(), address.c_str());
    // From here the web view reports the load's address as WebKit parsed it, which is the text
    // its navigation policy will be asked about.
    if (const char* normalised = webkit_web_view_get_uri(m_webView.get()))
        m_pendingEngineLoadAsWebKitHasIt = normalised;
    HeldNavigation held;
    held.address = address;
    held.addressAsWebKitHasIt = m_pendingEngineLoadAsWebKitHasIt.value_or("");
    held.shownWhenAsked = std::move(shownWhenAsked);
    holdNavigation(std::move(held));
}

bool BrowserTab::isPendingEngineLoad(std::string_view address) const
{
    if (!m_pendingEngineLoad || address.empty())
        return false;
    return *m_pendingEngineLoad == address || m_pendingEngineLoadAsWebKitHasIt == address;
}

std::string BrowserTab::expectEnginePage(InternalPage fields, std::optional<std::string> warningHost)
{
    fields.html.clear();
    // The tab's id is never shown to a page: no page can name the address before it is used.
    std::string document = std::string(enginePageScheme) + ":" + id.string() + "/" + std::to_string(++m_enginePageCount);
    if (m_requestedEnginePages.size() == maxRequestedEnginePages)
        m_requestedEnginePages.erase(m_requestedEnginePages.begin());
    m_requestedEnginePages.push_back({m_enginePageCount, document, std::move(fields), std::move(warningHost)});
    m_enginePageOnItsWay = true;
    ++m_loadCommandCount;
    return document;
}

const std::optional<std::string>& BrowserTab::enginePageAddress() const
{
    static const std::optional<std::string> none;
    if (m_enginePageOnItsWay && !m_requestedEnginePages.empty())
        return m_requestedEnginePages.back().fields.standsFor;
    return m_shownEnginePage ? m_shownEnginePage->standsFor : none;
}

bool BrowserTab::isUncommittedEnginePage(std::string_view document) const
{
    return std::ranges::find(m_requestedEnginePages, document, &RequestedEnginePage::document)
        != m_requestedEnginePages.end();
}

bool BrowserTab::isLatestEnginePageUncommitted() const
{
    return !m_requestedEnginePages.empty() && m_requestedEnginePages.back().number == m_enginePageCount;
}

std::optional<BrowserTab::RequestedEnginePage> BrowserTab::takeRequestedEnginePage(std::string_view document)
{
    auto found = std::ranges::find(m_requestedEnginePages, document, &RequestedEnginePage::document);
    if (found == m_requestedEnginePages.end())
        return std::nullopt;
    RequestedEnginePage taken = std::move(*found);
    m_requestedEnginePages.erase(m_requestedEnginePages.begin(), found + 1);
    return taken;
}

void BrowserTab::onLoadingChanged(WebKitWebView*, GParamSpec*, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    if (tab.m_heldNavigation && !webkit_web_view_is_loading(tab.webView()))
        tab.checkHeldNavigationSoon();
    tab.noticeDroppedEnginePage();
}

void BrowserTab::noticeDroppedEnginePage()
{
    // While an engine page is on its way the web view names it (or an engine page before it),
    // or it is loading; a web view at rest on any other address has given the page up (a link
    // of the page it was to replace was followed first). Not so while several are on their way:
    // WebKit drops one for the next, and names the page shown until the next one starts.
    if (!m_enginePageOnItsWay || webkit_web_view_is_loading(m_webView.get()))
        return;
    // A held navigation that has not started is asked for again instead.
    if (m_heldNavigation && !m_heldNavigation->started)
        return;
    auto onTheirWay = std::ranges::count_if(m_requestedEnginePages, [this](const RequestedEnginePage& page) {
        return page.number > m_enginePagesGivenUpTo;
    });
    if (onTheirWay != 1)
        return;
    const char* uri = webkit_web_view_get_uri(m_webView.get());
    if (uri && *uri && !isEnginePageDocumentAddress(uri))
        enginePageDropped();
}

void BrowserTab::stopLoading()
{
    ++m_loadCommandCount;
    giveUpHeldNavigation();
    webkit_web_view_stop_loading(m_webView.get());
    if (m_enginePageOnItsWay)
        enginePageDropped();
    // A load the page stopped before it started is never ended by WebKit.
    if (webkit_web_view_is_loading(m_webView.get()) && m_hasCommittedAPage)
        comeToRestOnShownPage();
}

void BrowserTab::comeToRestOnShownPage()
{
    // The page's own address put back in place (a same-document step, in a script world of the
    // engine's own that the page cannot reach) ends the load: the web view is at rest on the page
    // it shows, under that page's address.
    constexpr std::string_view atRest = "history.replaceState(history.state, '')";
    webkit_web_view_evaluate_javascript(m_webView.get(), atRest.data(), static_cast<gssize>(atRest.size()),
                                        shownPageWorld, nullptr, nullptr, nullptr, nullptr);
}

void BrowserTab::enginePageDropped()
{
    // Should WebKit show it all the same, its address still tells it.
    m_enginePageOnItsWay = false;
    m_enginePagesGivenUpTo = m_enginePageCount;
    if (auto delegate = m_delegate.lock()) {
        auto keepAlive = shared_from_this();
        delegate->enginePageDropped(*this);
    }
}

std::string BrowserTab::mainResourceAddress() const
{
    // Not the web view's address: that names the latest load asked for, which may be a later
    // one than the document committing (an engine page asked for right after another).
    WebKitWebResource* resource = webkit_web_view_get_main_resource(m_webView.get());
    if (const char* uri = resource ? webkit_web_resource_get_uri(resource) : nullptr)
        return uri;
    // An empty document WebKit put up itself has no main resource; then the web view's address is
    // the document's, unless it names an engine page asked for since.
    const char* uri = webkit_web_view_get_uri(m_webView.get());
    return uri && !isEnginePageDocumentAddress(uri) ? uri : "";
}

bool BrowserTab::isEnginePageDocumentAddress(std::string_view address)
{
    // A scheme is read in any letter case of its ASCII letters, as WebKit reads it before it
    // loads anything; only the scheme is read, however long the address.
    if (address.size() <= enginePageScheme.size() || address[enginePageScheme.size()] != ':')
        return false;
    return std::ranges::equal(address.substr(0, enginePageScheme.size()), enginePageScheme, [](char given, char own) {
        return (given >= 'A' && given <= 'Z' ? static_cast<char>(given - 'A' + 'a') : given) == own;
    });
}

void BrowserTab::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        tab.m_loadFailed = false;
        tab.m_mainFrameLoadIsProvisional = true;
        tab.m_provisionalAddress.reset();
        // Only a load started through the web view's own interface (the engine's) reports its
        // address here; a page's own navigation still reports the page it leaves.
        const char* started = webkit_web_view_get_uri(tab.webView());
        tab.m_startedLoadAddress =
            started && tab.isPendingEngineLoad(started) ? std::optional<std::string>(started) : std::nullopt;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        tab.m_committedDocument = tab.mainResourceAddress();
        // The engine's pages are told by their document address. WebKit loads the main frame's
        // documents in the order they were asked for: the engine pages asked for before this one
        // will never commit, those asked for since still may.
        auto enginePage = tab.takeRequestedEnginePage(tab.m_committedDocument);
        // The engine's pages raise the generation when the engine starts them; every other
        // main-frame commit is a new page.
        if (!enginePage) {
            tab.raiseNavigationGeneration();
            // The engine pages asked for so far never come after it: none is on its way any more.
            tab.m_enginePagesGivenUpTo = tab.m_enginePageCount;
        }
        tab.m_downgradeWarningHost = enginePage ? std::move(enginePage->warningHost) : std::nullopt;
        tab.m_shownEnginePage = enginePage ? std::optional<InternalPage>(std::move(enginePage->fields)) : std::nullopt;
        // An earlier engine page leaves the latest one on its way; any other commit ends the
        // wait (should the latest still commit, its address tells it).
        tab.m_enginePageOnItsWay = enginePage && tab.isLatestEnginePageUncommitted();
        const std::string& committed = tab.m_committedDocument;
        // The engine's own load of a web address that commits as an empty document: WebKit
        // refused it on its own.
        bool refused = !tab.m_shownEnginePage && committed == "about:blank" && tab.m_startedLoadAddress
            && isWebAddress(*tab.m_startedLoadAddress);
        tab.m_refusedLoadAddress = refused ? tab.m_startedLoadAddress : std::nullopt;
        tab.m_mainFrameLoadIsProvisional = false;
        tab.m_provisionalAddress.reset();
        tab.m_hasCommittedAPage = true;
        tab.noteShownDocumentCommitted();
        tab.shownBeforeEngineLoad.reset();
        tab.m_pendingEngineLoad.reset();
        tab.m_pendingEngineLoadAsWebKitHasIt.reset();
        tab.reissued.forgetAtCommit();
        tab.m_webProcessReplaced = false;
        tab.m_webProcessEndedSinceCommit = false;
        tab.m_lastCommit = std::chrono::steady_clock::now();
        if (!enginePage) {
            tab.m_webProcessEndsInARow = 0;
            tab.m_usersCommandSinceWebCommit = false;
        }
    }
    tab.heldNavigationLoadChanged(event);
    if (auto delegate = tab.m_delegate.lock()) {
        auto keepAlive = tab.shared_from_this();
        delegate->loadChanged(tab, event);
    }
}

void BrowserTab::onAddressChanged(WebKitWebView* webView, GParamSpec*, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    if (tab.m_heldNavigation)
        tab.heldNavigationSawAddress(webkit_web_view_get_uri(webView));
    if (tab.m_heldNavigation && !webkit_web_view_is_loading(webView))
        tab.checkHeldNavigationSoon();
    tab.noticeDroppedEnginePage();
    if (!tab.m_mainFrameLoadIsProvisional)
        return;
    const char* uri = webkit_web_view_get_uri(webView);
    tab.m_provisionalAddress = uri ? std::optional<std::string>(uri) : std::nullopt;
}

bool BrowserTab::isMainFrameRedirect(std::string_view address) const
{
    if (!m_mainFrameLoadIsProvisional || !m_provisionalAddress || address.empty() || *m_provisionalAddress != address)
        return false;
    const char* uri = webkit_web_view_get_uri(m_webView.get());
    return uri && address == uri;
}

gboolean BrowserTab::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, char* failingURI, GError* error, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    if (tab.m_heldNavigation && tab.m_heldNavigation->started)
        tab.heldNavigationFailed(error);
    // An engine page that fails is not on its way any more, nor are those asked for before it;
    // unless it is held, and asked for again.
    bool stillHeld = failingURI && tab.m_heldNavigation && tab.m_heldNavigation->kind == HeldNavigation::Kind::enginePage
        && tab.m_heldNavigation->address == failingURI;
    if (failingURI && !stillHeld && tab.takeRequestedEnginePage(failingURI) && tab.m_enginePageOnItsWay
        && !tab.isLatestEnginePageUncommitted())
        tab.enginePageDropped();
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
        tab.m_mainFrameLoadIsProvisional = false;
        tab.m_provisionalAddress.reset();
    }
    auto delegate = tab.m_delegate.lock();
    if (!delegate)
        return FALSE;
    auto keepAlive = tab.shared_from_this();
    return delegate->loadFailed(tab, event, failingURI, error) ? TRUE : FALSE;
}

gboolean BrowserTab::onExtensionMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    const char* name = webkit_user_message_get_name(message);
    if (name && std::string_view(name) == WebProcessProgressMessage::processStarted) {
        tab.webProcessStarted();
        return TRUE;
    }
    if (name && std::string_view(name) == WebProcessProgressMessage::pageCreated) {
        tab.webPageMade();
        return TRUE;
    }
    if (!name || std::string_view(name) != HttpsUpgradeMessage::name)
        return FALSE;
    auto plainAddress = HttpsUpgradeMessage::decode(webkit_user_message_get_parameters(message));
    auto delegate = tab.m_delegate.lock();
    if (plainAddress && delegate) {
        auto keepAlive = tab.shared_from_this();
        delegate->mainFrameUpgraded(tab, *plainAddress);
    }
    return TRUE;
}

gboolean BrowserTab::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    if (tab.m_heldNavigation && !tab.m_heldNavigation->reachedPolicy)
        tab.m_heldNavigation->pageShowedDialog = true;
    auto delegate = tab.m_delegate.lock();
    if (!delegate)
        return FALSE;
    auto keepAlive = tab.shared_from_this();
    return delegate->scriptDialog(tab, dialog) ? TRUE : FALSE;
}

void BrowserTab::onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    auto delegate = tab.m_delegate.lock();
    // A download of a torn-down tab is never adopted: stop it before it chooses a destination.
    if (!delegate) {
        webkit_download_cancel(download);
        return;
    }
    auto keepAlive = tab.shared_from_this();
    delegate->downloadStarted(tab, download);
}

void BrowserTab::refuseDownloads()
{
    // Holds nothing of the tab: it may outlive it with the session.
    g_signal_connect(m_dataStore.get(), "download-started", G_CALLBACK(cancelDownload), nullptr);
}

void BrowserTab::cancelDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer)
{
    // Answered as well, should WebKit still ask where to save it.
    g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* cancelled, char*, gpointer) -> gboolean {
                         webkit_download_cancel(cancelled);
                         return TRUE;
                     }),
                     nullptr);
    webkit_download_cancel(download);
}

gboolean BrowserTab::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    if (webkit_authentication_request_is_for_proxy(request))
        return tab.answerProxyAuthentication(request) ? TRUE : FALSE;
    auto delegate = tab.m_delegate.lock();
    if (!delegate)
        return FALSE;
    auto keepAlive = tab.shared_from_this();
    return delegate->authenticate(tab, request) ? TRUE : FALSE;
}

} // namespace sorvanite
