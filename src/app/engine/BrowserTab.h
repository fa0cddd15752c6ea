#pragma once

#include "base/Observable.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "engine/BrowserTabDelegate.h"
#include "engine/HeldNavigation.h"
#include "engine/pages/InternalPage.h"
#include "engine/pages/SecurityState.h"
#include "engine/policy/ReissueMemory.h"
#include "shields/ContentRuleList.h"
#include "shields/PageRequestRules.h"
#include "shields/UserScript.h"
#include "tls/TLSInspectionResult.h"
#include "tunnel/ProxyConfiguration.h"
#include "webkit/GObjectPointer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <webkit/webkit.h>

namespace sorvanite {

// One open tab: its own ephemeral network session (cookies, caches and storage that never touch
// the disk and die with the tab), the one web view on it and the page state the screens show.
// The network path (Tor's SOCKS5 proxy, the tunnel's loopback proxy or direct) is fixed when the
// tab is made; a different path needs a new tab. The tab has its own web context too, so that its
// web processes, and no other tab's, carry its PageRequestRules. Main thread only.
class BrowserTab final : public std::enable_shared_from_this<BrowserTab> {
public:
    using SecurityState = sorvanite::SecurityState;

    struct Configuration {
        bool torEnabled = false;
        std::string torHost;
        std::uint16_t torPort = 0;
        std::optional<ProxyConfiguration> quantumProxyConfig;
        // None keeps the web view's own user agent.
        std::optional<std::string> userAgent;
        double pageZoom = 1.0;
        std::shared_ptr<const ContentRuleList> trackerRuleList;
        std::shared_ptr<const ContentRuleList> httpsRuleList;
        std::optional<UserScript> hardeningScript;
        // The rules every request of the tab's pages follows in its web processes, and the folder
        // of the web process extension that applies them there (none: no extension is loaded).
        PageRequestRules requestRules;
        std::filesystem::path webProcessExtensionsDirectory;
        // The proxy that leads nowhere ("http://127.0.0.1:<closed port>"), used instead of the
        // path while the kill switch holds the tab, and whether it holds the tab from the start.
        std::string killSwitchProxyURI;
        bool heldByKillSwitch = false;
    };

    // The host names that stay reachable while the kill switch holds a tab: the loopback names.
    static constexpr const char* killSwitchExemptHosts[] = {"localhost", "127.0.0.1", "::1", nullptr};

    // The background of every web view: a dark navy.
    static constexpr double backgroundRed = 0.027;
    static constexpr double backgroundGreen = 0.043;
    static constexpr double backgroundBlue = 0.078;

    // A missing list, script or user agent is left out; a blank Tor host means "127.0.0.1" and a
    // Tor port of 0 means 9050. No tab (null) only when the system random generator fails to give
    // the tab its id.
    static std::shared_ptr<BrowserTab> create(Configuration configuration,
                                              std::weak_ptr<BrowserTabDelegate> delegate);

    BrowserTab(const BrowserTab&) = delete;
    BrowserTab& operator=(const BrowserTab&) = delete;
    ~BrowserTab();

    const Uuid id;

    // The tab's network session (its website data store) and its web view.
    WebKitNetworkSession* dataStore() const { return m_dataStore.get(); }
    WebKitWebView* webView() const { return m_webView.get(); }
    WebKitUserContentManager* userContentManager() const { return m_userContentManager.get(); }

    Observable<std::string> title{"Start Page"};
    Observable<std::string> urlString{""};
    Observable<bool> isLoading{false};
    Observable<double> estimatedProgress{0.0};
    Observable<bool> canGoBack{false};
    Observable<bool> canGoForward{false};
    Observable<SecurityState> securityState{SecurityState::neutral};
    Observable<std::string> tlsStatusText{"Offline Start Page (0 network requests)"};
    Observable<std::optional<TLSInspectionResult>> latestTLSResult{std::nullopt, NotifyPolicy::Always};
    Observable<bool> isStartPage{true};
    Observable<bool> isBlankPage{false};
    Observable<std::optional<std::string>> lastSearchQuery{std::nullopt};
    Observable<std::optional<Url>> lastRequestedURL{std::nullopt};
    Observable<double> zoomScale{1.0};

    // What the tab showed when the engine started a load into it that has not committed yet:
    // put back when that load ends without a page of its own (it became a download, or WebKit
    // dropped an engine page for another load). None while no such load is on its way, or when
    // the tab showed no page.
    struct ShownPage {
        bool isStartPage = false;
        bool isBlankPage = false;
        std::optional<std::string> lastSearchQuery;
        std::string urlString;
        std::optional<Url> lastRequestedURL;
        std::string title;
        SecurityState securityState = SecurityState::neutral;
        std::string tlsStatusText;
        std::optional<TLSInspectionResult> latestTLSResult;
    };
    std::optional<ShownPage> shownBeforeEngineLoad;

    // The tab has shown no page yet and its labels say that it is opening the address asked of it:
    // set when such a load starts, cleared once the tab says what came of it instead (a download,
    // a refusal, an error page, no page at all). A page's commit ends it too (hasCommittedAPage).
    bool labelledAsOpening = false;

    // Raised at every main-frame commit and every internal page shown, so that work started for
    // one page (a search, a probe) can tell that the tab has moved on before it applies a result.
    std::uint64_t navigationGeneration() const { return m_navigationGeneration; }
    void raiseNavigationGeneration() { ++m_navigationGeneration; }
    // How many times the engine has asked for a load of the main frame in the tab (an address, one
    // of its own pages) or stopped one: work that must give way to any later command, such as a
    // search's results, tells by it.
    std::uint64_t loadCommandCount() const { return m_loadCommandCount; }
    // How many times a navigation of the user's that WebKit took up was asked for again only once
    // the wait for its start ran out (seconds each): what a page that kept it off cost the user.
    unsigned heldNavigationStartWaitsRunOut() const { return m_heldNavigationStartWaitsRunOut; }

    // The addresses the navigation policy had this tab load afresh since its last commit.
    ReissueMemory reissued;

    // Loads `address` as a fresh request (nothing of an earlier one kept) and remembers it as the
    // engine's own load (the address field, a re-issue, a rebuild) until the next commit. A
    // "javascript:" address (isScriptAddress) is never loaded.
    void startEngineLoad(const std::string& address);
    // Whether `address`, as WebKit asks the policy about it, is that load: the address as given
    // or as WebKit normalised it when the load started (scheme and host in lower case, dot
    // segments resolved, an international name in ASCII, "/" for an empty path).
    bool isPendingEngineLoad(std::string_view address) const;

    // Loads one of the engine's pages, `html` under the document address expectEnginePage() gave
    // it, as a navigation the user asked for.
    void loadEnginePage(const std::string& html, const std::string& document);
    // Steps back or forward in the tab's history, as a navigation the user asked for; nothing when
    // there is no such step. WebKit keeps no entry of the engine's own pages: Back from one returns
    // to the entry it was shown over (unless the page stands for that entry's own address, as an
    // error of its load does), and Forward never returns to one.
    void goBack();
    void goForward();
    // Whether goBack() has a step to take.
    bool canStepBack() const { return backItem() != nullptr; }
    // The user left the page shown by a command of the browser's (a typed address, a search,
    // Home); steps in the history, Reload and the user's clicks in the page count by themselves.
    // Only an engine page the user went to is shown over the page left: one the page led to of its
    // own (its navigation failed or was blocked) is not returned from to that page, which could
    // lead to it again.
    void noteUsersCommand() { m_usersCommandSinceWebCommit = true; }

    // The navigation the user (or the engine for the user) asked for last is held until it is under
    // way: the page's own navigations made without the user's gesture are refused meanwhile, one
    // that still kept it off gets it asked for again, and a web process that does not take it up
    // within `unansweredNavigationGrace` (no dialog of the page waiting on the user), while WebKit
    // finds it unresponsive or its page shows dialog after dialog, or within
    // `unansweredNavigationLimit` whatever WebKit finds, is ended and replaced, once per page, so
    // that the tab can go on. A web process that is only slow is given the longer time. It ends at its commit, its failure, a
    // later command, Stop, or when the engine refuses it.
    bool holdsNavigation() const { return m_heldNavigation.has_value(); }
    static constexpr std::chrono::milliseconds unansweredNavigationGrace{3000};
    static constexpr std::chrono::milliseconds unansweredNavigationLimit{10000};
    // Whether `action` (for `uri`) is the user's step in the tab's history that the tab holds. In a
    // web process that replaced an ended page's, WebKit does not call it a history step.
    bool isHeldHistoryStep(WebKitNavigationAction* action, std::string_view uri) const;
    // The engine did not let the navigation of `action` through (it refused it, made it a download
    // or loads something else instead): should it be the held navigation, that is over.
    void navigationNotLoaded(WebKitNavigationAction* action);
    // Reloads the page shown: the user's later command, which ends a held navigation.
    void reload();
    // The engine decided on the main document's response from `address`: whether WebKit shows it
    // as a page (not a download, nor an answer without content).
    void mainResponseDecided(bool showsAPage, std::string_view address);
    // The user chose to stay on the page shown: the held navigation is over.
    void giveUpHeldNavigation();
    // The user chose to leave the page shown when it asked: should the page still keep the held
    // navigation off, its web process is replaced rather than the page asked again.
    void leavePageConfirmed();

    // Stops the main frame's load, and the engine page on its way, if any.
    void stopLoading();
    // Ends a load WebKit keeps on its way although it will never come (one refused, or one the page
    // stopped): the web view comes to rest on the document it shows.
    void comeToRestOnShownPage();
    // The script world of the engine's steps in the page shown; no page sees it.
    static constexpr const char* shownPageWorld = "sorvanite-stayed-on-page";

    // The engine is about to show one of its own pages, whose tab fields are `fields` (its
    // document aside); `warningHost` is the host a downgrade warning is about. Returns the
    // document address to load the page under: one of the engine's own, new for every page, by
    // which its commit is told from any other (a page that goes to "about:blank", an earlier
    // engine page still on its way). The page counts as shown, and its fields as the tab's, from
    // its commit on: a page the engine asked for that never comes changes nothing.
    std::string expectEnginePage(InternalPage fields, std::optional<std::string> warningHost = std::nullopt);
    // The scheme of the engine pages' document addresses. WebKit loads nothing under it: only
    // the engine's own documents carry it, and a navigation to it is never let through. An
    // address of it is told in any letter case of the scheme, as WebKit reads it.
    static constexpr std::string_view enginePageScheme = "sorvanite-page";
    static bool isEnginePageDocumentAddress(std::string_view address);
    // The tab shows one of the engine's own pages (the only pages whose links may use the
    // browser's own schemes).
    bool showsEnginePage() const { return m_shownEnginePage.has_value(); }
    // The tab fields of the engine page the tab shows (its document aside), if it shows one.
    const std::optional<InternalPage>& shownEnginePage() const { return m_shownEnginePage; }
    // The host of the downgrade warning the tab shows, if it shows one.
    const std::optional<std::string>& downgradeWarningHost() const { return m_downgradeWarningHost; }
    // The engine page the tab shows, or is about to show: whether there is one, and the address
    // it stands for.
    bool isOnEnginePage() const { return isEnginePageOnItsWay() || showsEnginePage(); }
    // The engine has asked for one of its pages, which has neither committed nor been dropped by
    // WebKit (another load of the main frame came first).
    bool isEnginePageOnItsWay() const { return m_enginePageOnItsWay; }
    const std::optional<std::string>& enginePageAddress() const;
    // The tab shows a page from outside the engine (a web page, a local file, a data page), which
    // names itself, rather than one of the engine's own pages or an empty document WebKit put up
    // for a load it refused.
    bool showsOutsidePage() const
    {
        return !isOnEnginePage() && !isStartPage.get() && !isBlankPage.get() && !lastSearchQuery.get()
            && !m_refusedLoadAddress;
    }
    // The web address whose main-frame load WebKit turned into an empty document on its own (a
    // port it never connects to), without a failure; none after any other commit.
    const std::optional<std::string>& refusedLoadAddress() const { return m_refusedLoadAddress; }

    // The address of the document the main frame committed last, as WebKit loaded it (after its
    // redirects): empty before the first commit, or when WebKit named none.
    const std::string& committedDocumentAddress() const { return m_committedDocument; }

    // The main frame has started a load that has neither committed nor failed yet.
    bool mainFrameLoadIsProvisional() const { return m_mainFrameLoadIsProvisional; }
    // Whether a server redirect to `address`, as WebKit asks the policy about it, is one that the
    // main frame's provisional load follows. WebKit moves the web view's address to a main-frame
    // redirect's address before it asks, and to nothing else while that load is on its way; a
    // frame's redirect leaves the address where it was, also while the main frame's load has not
    // committed. So it is the main frame's when the web view moved to `address` during this load
    // and still shows it.
    bool isMainFrameRedirect(std::string_view address) const;

    // The web view has committed a page, of the web or of the engine, since the tab was made:
    // false for a new tab whose first load is still on its way (or became a download).
    bool hasCommittedAPage() const { return m_hasCommittedAPage; }
    // The view's web process ended since the last commit, of its own or ended by the tab for a
    // page that did not answer: the view shows nothing until a page commits in a new one.
    bool webProcessEndedSinceCommit() const { return m_webProcessEndedSinceCommit; }
    // Web processes ended of their own too often in a row: the tab has stopped loading pages for
    // them, until a web page commits or the next end comes after a page stayed shown a while.
    bool gaveUpAfterWebProcessEnds() const { return m_webProcessEndsInARow > webProcessEndsInARowLimit; }

    // The current main-frame load failed: "finished" then runs no success path. Cleared when the
    // next load starts.
    bool loadHasFailed() const { return m_loadFailed; }
    void markLoadFailed() { m_loadFailed = true; }

    // The proxy this tab's traffic goes through: "socks5://host:port", "http://127.0.0.1:port",
    // or empty for a direct tab.
    const std::string& proxyURI() const { return m_proxyURI; }
    // The proxy URI a tab made with these items goes through (as proxyURI() reports it).
    static std::string proxyURIFor(bool torEnabled, const std::string& torHost, std::uint16_t torPort,
                                   const std::optional<ProxyConfiguration>& quantumProxyConfig);

    // While held, every request of the tab's network session, whatever starts it (page, frame,
    // script, worker, download), goes to the proxy that leads nowhere and fails there; only the
    // loopback names bypass it. The proxy gets a host name as it is, so no name is looked up
    // either. Released, the session goes back to the tab's own path. Takes effect on the live
    // session, for every request made from then on.
    void holdForKillSwitch(bool held);
    bool isHeldByKillSwitch() const { return m_heldByKillSwitch; }

    // Calls `handler` after every change of the web view's property `propertyName`, until the
    // token is dropped or the tab is torn down.
    [[nodiscard]] ObservationToken observeProperty(const char* propertyName, std::function<void()> handler);
    // Calls `handler` after every change of the web view's back/forward list.
    [[nodiscard]] ObservationToken observeBackForwardList(std::function<void()> handler);
    // Calls `handler` when the tab starts or stops holding a navigation (holdsNavigation()).
    [[nodiscard]] ObservationToken observeHeldNavigation(std::function<void()> handler);
    // Whether the tab is loading as the user sees it: the web view loads, or a navigation the user
    // asked for is on its way (WebKit may not have started it yet, or it ended under way and is
    // asked for again).
    bool isLoadingForTheUser() const;

    // The rules the tab's web processes apply to every request, from the next request on: those
    // running now get them by message, those WebKit starts later with their initialization data.
    const PageRequestRules& requestRules() const { return m_requestRules; }
    void setRequestRules(const PageRequestRules& rules);

    // The HTTPS-upgrade list the web view carries now, or none.
    const std::shared_ptr<const ContentRuleList>& httpsRuleList() const { return m_httpsRuleList; }

    // Replaces the content-rule lists and user scripts of the web view (from the next load on).
    void replaceContentRules(const std::shared_ptr<const ContentRuleList>& trackerRuleList,
                             const std::shared_ptr<const ContentRuleList>& httpsRuleList,
                             const std::optional<UserScript>& hardeningScript);

    // Disconnects every signal handler (so that neither the delegate nor any observer hears from
    // the web view again), stops loading, sends every later request of the session to the proxy
    // that leads nowhere (the loopback names too), ends the page's web process (so a page waiting
    // on a dialog never runs on once the dialog is answered), removes the content-rule lists (user
    // scripts stay) and takes the web view out of its parent widget. The network session keeps one handler that
    // cancels every download it still starts, so none falls back to WebKit's default destination.
    void tearDown();
    bool isTornDown() const { return m_tornDown; }

private:
    struct PassKey {};

public:
    BrowserTab(PassKey, Uuid id, Configuration configuration, std::weak_ptr<BrowserTabDelegate> delegate);

private:
    struct SignalConnection;

    void connectWebViewSignals();
    ObservationToken track(gpointer instance, gulong handlerID);
    void disconnectAll();
    void refuseDownloads();
    bool answerProxyAuthentication(WebKitAuthenticationRequest* request);

    // The held navigation: whether `action` (to `uri`) is it, whether it is a navigation of the
    // page's own that must not replace it, what to do when the web view shows it dropped, and the
    // periodic check that asks for it again or replaces a web process that does not take it up.
    void holdNavigation(HeldNavigation navigation);
    void stepInHistory(WebKitBackForwardListItem* item);
    WebKitBackForwardListItem* backItem() const;
    // At a commit: the entry the engine page committed is shown over, if any.
    void noteEntryUnderEnginePage();
    bool isInHistory(WebKitBackForwardListItem* item) const;
    bool isHeldStepWithinTheShownDocument() const;
    bool isHeldStepToAnEntryOfTheShownDocument() const;
    bool isStepAnswerWithinTheShownDocument(std::string_view uri) const;
    // Whether `uri` is on another site than the document shown (its scheme or host differ).
    bool leadsToAnotherSite(std::string_view uri) const;
    // Whether the page's web process does not take up the held navigation of its own accord:
    // WebKit finds it unresponsive, or its script shows dialog after dialog.
    bool pageDoesNotAnswer() const;
    // WebKit has not taken the held navigation up within the grace, while the page's web process
    // does not answer.
    bool keptOffByAnUnansweringPage() const;
    void checkHeldNavigationAtRest();
    bool isHeldNavigation(WebKitNavigationAction* action, std::string_view uri) const;
    bool isPagesOwnNavigationWhileHeld(WebKitNavigationAction* action) const;
    // The view names `uri` while a navigation is held.
    void heldNavigationSawAddress(const char* uri);
    // The page's own navigation was refused while one is held.
    void pagesOwnNavigationRefused();
    // A web process of the tab started, or made a page.
    void webProcessStarted();
    void webPageMade();
    // The held navigation was put to the policy: WebKit takes it up now.
    void heldNavigationTakenUp(bool leadsToAnotherSite, bool inANewWebProcess);
    void heldNavigationLoadChanged(WebKitLoadEvent event);
    void heldNavigationFailed(const GError* error);
    bool mayHaveBeenKeptOffBeforeItStarted() const;
    // Whether `address` is the held navigation's document.
    bool isHeldDocument(std::string_view address) const;
    void checkHeldNavigation();
    // Looks at the held navigation from the main loop, after a change WebKit reported.
    void checkHeldNavigationSoon();
    // The tick of the held navigation's checks: it looks once WebKit's waiting messages are heard.
    void heldNavigationCheckDue();
    // Looks at the held navigation from an idle source of `priority`, recorded in `source`.
    void lookAtHeldNavigationFrom(int priority, guint& source);
    void askForHeldNavigationAgain();
    // The page raced the held navigation while WebKit was making the page its load runs in, and
    // WebKit dropped its load.
    void askForHeldNavigationRacedByThePage();
    void replaceUnansweringWebProcess(bool tellUser = true);
    // The web process ended of its own with nothing to ask for again: the delegate is told what
    // the view showed or was loading.
    void tellWebProcessEnded();
    // The address the held navigation asks for: an address, an engine page's document, or the
    // history entry's.
    std::string heldAddress() const;
    // What a view whose web process ended showed or was loading for the user: the held
    // navigation's address, else the view's, else the document last committed.
    std::string endedWebProcessAddress() const;
    // Counts a web process's end of its own; whether it is one too many in a row.
    bool isOneWebProcessEndTooMany();
    // Web processes ended of their own too often in a row: nothing more is asked for, and the
    // delegate is told so.
    void giveUpAfterWebProcessEnds();
    void startHeldNavigationChecks();
    void stopHeldNavigationChecks();

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void onBackForwardListChanged(WebKitBackForwardList*, WebKitBackForwardListItem* added, gpointer removed,
                                         gpointer self);
    void noteShownDocumentCommitted();
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void onAddressChanged(WebKitWebView*, GParamSpec*, gpointer self);
    static void onLoadingChanged(WebKitWebView*, GParamSpec*, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failingURI, GError*, gpointer self);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer self);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
    static gboolean onExtensionMessage(WebKitWebContext*, WebKitUserMessage*, gpointer self);
    static void onDownloadStarted(WebKitNetworkSession*, WebKitDownload*, gpointer self);
    static void cancelDownload(WebKitNetworkSession*, WebKitDownload*, gpointer);

    std::weak_ptr<BrowserTabDelegate> m_delegate;
    std::optional<ProxyConfiguration> m_quantumProxyConfig;
    std::string m_proxyURI;
    std::string m_killSwitchProxyURI;
    bool m_heldByKillSwitch = false;
    GObjectPointer<WebKitNetworkSession> m_dataStore;
    GObjectPointer<WebKitWebContext> m_webContext;
    PageRequestRules m_requestRules;
    GObjectPointer<WebKitUserContentManager> m_userContentManager;
    GObjectPointer<WebKitWebView> m_webView;
    std::vector<std::shared_ptr<SignalConnection>> m_connections;
    std::uint64_t m_navigationGeneration = 0;
    std::optional<std::string> m_pendingEngineLoad;
    std::optional<std::string> m_pendingEngineLoadAsWebKitHasIt;
    // The engine pages asked for that have not committed yet (any of them may still commit, or
    // WebKit may drop it without a word), the latest last; how many engine pages the tab has asked
    // for, which numbers the latest.
    struct RequestedEnginePage {
        std::uint64_t number = 0;
        std::string document;
        InternalPage fields;
        std::optional<std::string> warningHost;
    };
    static constexpr std::size_t maxRequestedEnginePages = 8;
    std::vector<RequestedEnginePage> m_requestedEnginePages;
    std::uint64_t m_enginePageCount = 0;
    bool m_enginePageOnItsWay = false;
    // The number of the last engine page asked for when the tab last gave its pages up (a drop, a
    // stop, a load of an address, the commit of any other page): those asked for since are the
    // ones on their way.
    std::uint64_t m_enginePagesGivenUpTo = 0;
    std::optional<InternalPage> m_shownEnginePage;
    // The history entry that was current when the engine page shown committed, and that the page
    // does not stand for: the page the user left for it.
    GObjectPointer<WebKitBackForwardListItem> m_entryUnderEnginePage;
    // The user acted (noteUsersCommand) since the last page that is not the engine's committed.
    bool m_usersCommandSinceWebCommit = false;
    std::optional<std::string> m_downgradeWarningHost;
    // Takes the engine page asked for under `document` off the list with every one asked for
    // before it, which WebKit will not load any more, and returns it; none if not asked for.
    std::optional<RequestedEnginePage> takeRequestedEnginePage(std::string_view document);
    bool isUncommittedEnginePage(std::string_view document) const;
    // The latest engine page asked for has not committed yet (nor given way to the ones after it).
    bool isLatestEnginePageUncommitted() const;
    // The engine page on its way will not come: the delegate hears of it.
    void enginePageDropped();
    // Calls enginePageDropped() when the web view shows that WebKit gave the page up.
    void noticeDroppedEnginePage();
    std::string mainResourceAddress() const;
    std::uint64_t m_loadCommandCount = 0;
    unsigned m_heldNavigationStartWaitsRunOut = 0;
    std::string m_committedDocument;
    // The address the main frame's current load started with, and the one WebKit refused.
    std::optional<std::string> m_startedLoadAddress;
    std::optional<std::string> m_refusedLoadAddress;
    std::shared_ptr<const ContentRuleList> m_httpsRuleList;
    bool m_loadFailed = false;
    bool m_mainFrameLoadIsProvisional = false;
    // The address the web view moved to last while the main frame's load was provisional.
    std::optional<std::string> m_provisionalAddress;
    bool m_hasCommittedAPage = false;
    bool m_tornDown = false;
    std::optional<HeldNavigation> m_heldNavigation;
    // The back/forward entries of the document shown: the one it committed at, and those its page
    // added since without a load (pushState, fragments). WebKit keeps the list short and says
    // which entries it drops.
    std::vector<GObjectPointer<WebKitBackForwardListItem>> m_shownDocumentEntries;
    Observable<bool> m_holdsNavigation{false};
    guint m_heldNavigationChecks = 0;
    guint m_heldNavigationCheckSoon = 0;
    // The tick's look, and how many ticks found it still waiting.
    guint m_heldNavigationLookAfterWebKit = 0;
    unsigned m_heldNavigationTicksWaited = 0;
    // The page's web process was replaced for not taking up a navigation, or ended, since the
    // last commit.
    bool m_webProcessReplaced = false;
    // A web process of the tab's started and has made no page yet: one WebKit starts ahead, which
    // the next load in a new web process goes to (its start said before that load was asked for).
    bool m_spareWebProcess = false;
    // Ends of web processes the tab asked for itself, not yet reported.
    unsigned m_ownWebProcessEnds = 0;
    // Web processes that ended of their own, one soon after another (a page that ends each one as
    // it comes, under the browser's own pages too): past the limit, nothing more is shown for them.
    // A page shown for `webProcessEndsApart` before its web process ended starts the count again;
    // the time a new web process takes to start (seconds on a loaded machine) is not counted.
    unsigned m_webProcessEndsInARow = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastWebProcessEnd;
    // When the main frame last committed a document.
    std::optional<std::chrono::steady_clock::time_point> m_lastCommit;
    bool m_webProcessEndedSinceCommit = false;
    static constexpr unsigned webProcessEndsInARowLimit = 3;
    static constexpr std::chrono::seconds webProcessEndsApart{10};
};

} // namespace sorvanite
