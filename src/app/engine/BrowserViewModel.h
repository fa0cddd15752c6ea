#pragma once

#include "assistant/GeminiAssistantClient.h"
#include "assistant/GeminiContextAttachment.h"
#include "assistant/GeminiKeyStore.h"
#include "base/ClosedLoopbackPort.h"
#include "base/MainExecutor.h"
#include "base/NetworkPath.h"
#include "base/Observable.h"
#include "base/PrivateTemporaryFolder.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "crypto/ObservableSecretText.h"
#include "engine/ActiveSheet.h"
#include "engine/BrowserEngineEnvironment.h"
#include "engine/BrowserTab.h"
#include "engine/BrowserTabDelegate.h"
#include "engine/Color.h"
#include "engine/DownloadedFileItem.h"
#include "engine/JSDialogRequest.h"
#include "engine/pages/InAppSearchFlow.h"
#include "engine/pages/InternalAction.h"
#include "engine/pages/InternalPage.h"
#include "engine/policy/NavigationDecision.h"
#include "engine/policy/PageDialogQueue.h"
#include "engine/policy/HxSearchPlan.h"
#include "search/AnonymousSearchProvider.h"
#include "settings/AppSettings.h"
#include "settings/SettingsManager.h"
#include "shields/ContentRuleList.h"
#include "shields/ContentRuleListCompiler.h"
#include "shields/UserScript.h"
#include "threat/ForensicScanReport.h"
#include "threat/SpywareIoCEngine.h"
#include "tls/TLSInspectionAuditStore.h"
#include "tls/TLSInspector.h"
#include "tunnel/QuantumVPNManager.h"
#include "tunnel/ZaraderUzazirProfile.h"
#include "vault/HxSessionVault.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The browser engine: the one main-thread object that owns the long-lived services, the tabs and
// their web views, and all the browser state the screens show or change. Made once per
// process through create(); screens read and observe its fields and call its operations.
class BrowserViewModel final : public BrowserTabDelegate, public std::enable_shared_from_this<BrowserViewModel> {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // How long a toast shown with showToast() stays.
    static constexpr std::chrono::milliseconds toastDuration{3000};
    // Begins the toast for a settings change that could not be stored; the store's reason follows.
    static constexpr std::string_view settingsNotStoredPrefix = "Settings not stored: ";
    // The request timeout of every load the engine starts (WebKitGTK applies its own instead).
    static constexpr std::chrono::seconds addressLoadTimeout{60};
    static constexpr double minimumZoom = 0.75;
    static constexpr double maximumZoom = 2.0;

    // Builds the whole engine on the main thread: services, settings, vault, the tunnel when the
    // saved mode asks for it, the first tab with the homepage, and the rule-list compilation.
    // Stops the process only when the vault's key pair cannot be made.
    static std::shared_ptr<BrowserViewModel> create(BrowserEngineEnvironment environment = {});

    BrowserViewModel(const BrowserViewModel&) = delete;
    BrowserViewModel& operator=(const BrowserViewModel&) = delete;
    ~BrowserViewModel() override;

    // --- Services (set once) ---------------------------------------------------------------------
    const std::shared_ptr<SettingsManager> settingsManager;
    // Never replaced; the burn and the vault screen change it in place.
    Observable<std::shared_ptr<HxSessionVault>> vault;
    const std::shared_ptr<TLSInspectionAuditStore> auditStore;
    const std::shared_ptr<SpywareIoCEngine> spywareEngine;
    const std::shared_ptr<GeminiAssistantClient> geminiClient;
    const std::shared_ptr<GeminiKeyStore> geminiKeyStore;
    const std::shared_ptr<QuantumVPNManager> quantumVPNManager;

    // --- Observable state ------------------------------------------------------------------------
    Observable<std::int64_t> vpnStatusRevision{0};
    Observable<std::optional<ForensicScanReport>> latestForensicReport{std::nullopt, NotifyPolicy::Always};
    Observable<std::optional<GeminiContextAttachment>> pendingGeminiAttachment{std::nullopt};
    Observable<std::vector<std::shared_ptr<BrowserTab>>> tabs{{}, NotifyPolicy::Always};
    Observable<Uuid> activeTabID{Uuid::randomOrNil()};
    Observable<std::string> addressText{""};
    // Changing it rebuilds every tab on the new network path.
    Observable<bool> torEnabled{false};
    // Changing it re-applies the content rules (the HTTPS-upgrade list) to every tab.
    Observable<bool> httpsOnlyEnabled{true};
    Observable<bool> hxOnlyEnabled{false};
    // Changing it re-applies the content rules to every tab.
    Observable<bool> trackerShieldEnabled{true};
    Observable<bool> spywareShieldEnabled{true};
    Observable<AnonymousSearchProvider> selectedSearchProvider{AnonymousSearchProvider::hxAnon};
    Observable<std::set<std::string>> allowedClassicalHosts{};
    Observable<std::vector<DownloadedFileItem>> ephemeralDownloads{{}, NotifyPolicy::Always};
    // The GitHub token, in cleansed memory only.
    ObservableSecretText ramGitHubPAT;
    Observable<std::optional<ActiveSheet>> activeSheet{std::nullopt, NotifyPolicy::Always};
    Observable<std::optional<JSDialogRequest>> jsDialog{std::nullopt, NotifyPolicy::Always};
    Observable<bool> showFindBar{false};
    Observable<std::string> findQuery{""};
    Observable<std::optional<std::string>> toastMessage{std::nullopt};
    // The settings as last applied to the engine; written by the engine only. The accent colours
    // follow it.
    Observable<AppSettings> lastAppliedSettings;
    // The last user activity, for the idle auto-burn; written by the engine only.
    Observable<TimePoint> lastActivityDate{std::chrono::system_clock::now()};
    // The per-launch downloads folder.
    const std::filesystem::path ephemeralDownloadsDir;

    // --- Shared reads ----------------------------------------------------------------------------
    // The tab whose id is activeTabID, else the first tab, else none.
    std::shared_ptr<BrowserTab> activeTab() const;
    std::shared_ptr<BrowserTab> tab(const Uuid& id) const;
    // A copy of the settings manager's record.
    AppSettings currentSettings() const;
    Color accentColor() const;
    Color secondaryAccentColor() const;

    // Shows `message` and clears it 3 seconds later if it is still the same text.
    void showToast(const std::string& message);

    MainExecutor& mainExecutor() const { return *m_mainExecutor; }
    // The same executor, shared on its own: a worker thread that holds it while it posts keeps
    // the executor alive, never the engine, so the engine is never released off the main thread.
    std::shared_ptr<MainExecutor> sharedMainExecutor() const { return m_mainExecutor; }
    // The process's one TLS inspector: it probes committed pages and serves the inspector screen.
    TLSInspector& tlsInspector() const { return *m_tlsInspector; }
    const PrivateTemporaryFolder& temporaryFolder() const { return *m_temporaryFolder; }

    // --- Tab commands ----------------------------------------------------------------------------
    // The address field's text: empty for the start page, a bang, an address, a bare host name,
    // otherwise a search with the selected provider.
    void navigate(std::string_view input);
    // No tab (null, and a toast says so) when the system random generator cannot give it an id.
    std::shared_ptr<BrowserTab> openNewTab(std::optional<Url> url, bool select);
    // `input` in a new selected tab, as if typed into its address field (another launch's address).
    void openTypedAddressInNewTab(std::string_view input);
    void recordActivity();
    void selectTab(const Uuid& id);
    void closeTab(const Uuid& id);
    void goHome();
    void goBack();
    void goForward();
    void reloadOrStop();
    void adjustZoom(double delta);
    void resetZoom();
    void findInPage(bool forward);
    void toggleReaderMode();

    // --- Internal pages --------------------------------------------------------------------------
    void loadStartPage(BrowserTab& tab, const AppSettings& settings);
    void loadHomepage(BrowserTab& tab, const AppSettings& settings);
    void runAnonymousSearch(const std::string& query, BrowserTab& tab);
    // What a "sorvanite-action" address the navigation policy honoured asks of `tab`.
    void carryOutInternalAction(BrowserTab& tab, InternalAction action);
    // Whether `scheme` (compared exactly) is one of the browser's own schemes.
    static bool isInternalScheme(std::string_view scheme);

    // --- Network path and rules ------------------------------------------------------------------
    // Whether the kill switch stops traffic to `host` now, by the same rule as web navigations:
    // the saved kill switch is on, the tunnel does not protect the saved mode and profile, and
    // the host is not a loopback name. An empty host is not loopback.
    bool killSwitchBlocks(std::string_view host, const AppSettings& settings) const;
    // The path of a request that the engine or a screen makes itself to `host` (its name, with or
    // without a port): blocked while the kill switch blocks the host; else Tor's SOCKS5 proxy
    // from the settings' endpoint when `useTor` (as the tabs go through Tor even while the tunnel
    // runs); else the tunnel's loopback proxy while it runs; else direct. The second form reads
    // the given settings copy instead of the current one.
    NetworkPath outboundNetworkPath(std::string_view host, bool useTor) const;
    NetworkPath outboundNetworkPath(std::string_view host, bool useTor, const AppSettings& settings) const;
    // One path for a request that may ask any of `hosts` (a search, a feed update): blocked when
    // the kill switch blocks any of them (no host at all counts as a host that is not loopback),
    // else the path for one host.
    NetworkPath outboundNetworkPath(std::span<const std::string> hosts, bool useTor, const AppSettings& settings) const;
    void rebuildAllTabsForNetworkPolicyChange();
    void reapplyContentRulesToTabs();
    // Hands every open tab the request rules of the current switches and settings.
    void reapplyRequestRulesToTabs();
    // Rebuilds the tabs on the current network path and ends a path change begun before.
    void refreshNetworkProtectionPolicies();
    void stopLocalTestRelay();
    // The tunnel is about to start or change off the main thread: every tab is held (as the kill
    // switch holds it) until refreshNetworkProtectionPolicies() puts the tabs on the new path, or
    // abandonNetworkPathChange() finds the path unchanged. So no tab goes direct while the tunnel
    // already reports protection.
    void beginNetworkPathChange();
    void abandonNetworkPathChange();

    // --- BrowserTabDelegate ----------------------------------------------------------------------
    bool decidePolicy(BrowserTab& tab, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) override;
    void loadChanged(BrowserTab& tab, WebKitLoadEvent event) override;
    bool loadFailed(BrowserTab& tab, WebKitLoadEvent event, const char* failingURI, GError* error) override;
    void enginePageDropped(BrowserTab& tab) override;
    bool pageWaitsOnTheUser(const BrowserTab& tab) const override;
    void webProcessReplaced(BrowserTab& tab) override;
    void webProcessEnded(BrowserTab& tab, const std::string& address) override;
    void noPageInReplacedWebProcess(BrowserTab& tab, const std::string& address) override;
    void webProcessKeepsEnding(BrowserTab& tab, const std::string& address) override;
    void downloadStarted(BrowserTab& tab, WebKitDownload* download) override;
    bool scriptDialog(BrowserTab& tab, WebKitScriptDialog* dialog) override;
    void mainFrameUpgraded(BrowserTab& tab, const std::string& plainAddress) override;

    // --- Assistant context ------------------------------------------------------------------------
    // The active tab's page text as a "Webpage" attachment (its first 6,000 characters, titled with
    // the page's address), or none without an active tab or text. `completion` runs once, on the
    // main thread: at once without a tab, else when the page script has answered.
    void captureCurrentPageContext(std::move_only_function<void(std::optional<GeminiContextAttachment>)> completion);
    // The active tab's latest TLS result as an "Hx-TLS" attachment (its status text when it has
    // none yet); none only without an active tab.
    std::optional<GeminiContextAttachment> captureCurrentTLSContext() const;

    // --- Burn -------------------------------------------------------------------------------------
    // How often the idle auto-burn is checked.
    static constexpr std::chrono::seconds idleCheckInterval{30};
    // Wipes the session: granted hosts, the token, the chat, the downloads, the vault's keys and
    // the tabs as the settings say; closes the open sheet; toasts what happened.
    void burnAllSessions(bool isAutoBurn);
    // Burns when the idle time reached the auto-burn minutes (off below 1).
    void checkIdleAutoBurnOnForeground();

    // --- Page dialogs ----------------------------------------------------------------------------
    // Answers the page dialog `requestID` once (later answers do nothing) and shows the next one.
    bool answerPageDialog(const Uuid& requestID, const PageDialogAnswer& answer);
    // The shown dialog went away without a button: answered as cancelled.
    bool cancelShownPageDialog();

    // The downloads still running.
    std::size_t runningDownloadCount() const { return m_downloads.size(); }
    // Stops every running download and deletes what it wrote.
    void cancelRunningDownloads();

    // What a tab asked to load an address that is never loaded says: its title, and its badge and
    // the toast for a "javascript:" address and for the document address of a browser page.
    static constexpr std::string_view refusedAddressTitle = "Refused Address";
    static constexpr std::string_view refusedScriptAddressText = "Refused: a javascript: address is never loaded";
    // Told when a page whose web process did not take up the user's navigation was ended.
    static constexpr std::string_view webProcessReplacedText =
        "The page stopped responding: it was ended so that the tab could go on";
    // What the error page says of a page whose web process ended of its own.
    static constexpr std::string_view webProcessEndedText =
        "The page's web process ended unexpectedly (it crashed or ran out of memory)";
    static constexpr std::string_view refusedEnginePageAddressText =
        "Refused: the address of a browser page is never loaded";

    // The status text of a committed page that is not https: it has no TLS to probe.
    static constexpr std::string_view noTLSStatusText = "No TLS: plain http:// page";

private:
    struct PassKey {};

public:
    BrowserViewModel(PassKey, BrowserEngineEnvironment environment);

private:
    void start();
    // Null, with a toast, when the tab cannot get an id.
    std::shared_ptr<BrowserTab> makeTab(const AppSettings& settings);
    std::optional<UserScript> currentHardeningScript(const AppSettings& settings) const;
    // The rules every request of a tab's pages follows: HTTPS-only and the stripping setting.
    PageRequestRules currentRequestRules(const AppSettings& settings) const;
    void observeTab(const std::shared_ptr<BrowserTab>& tab);
    void addressLoad(const Url& url, BrowserTab& tab, bool setAddressText, bool clearSearchQuery = true);
    // An address that is never loaded was asked of `tab`: nothing is loaded, and the tab and a
    // toast say `why`.
    void refuseAddress(BrowserTab& tab, std::string_view why);
    // The engine's load into `tab` ended without a page of its own: the tab stands again for what
    // it shows.
    void restoreShownPage(BrowserTab& tab);
    // Remembers what `tab` shows, for restoreShownPage, unless a load asked for since its last
    // commit already did (the tab still shows the same page), or it shows none.
    static void rememberShownPage(BrowserTab& tab);
    // The address field's text for `tab`: empty for the start and blank pages, its search's query,
    // else its address.
    static std::string addressTextOf(const BrowserTab& tab);
    // Names a tab that has shown no page yet after the address it is about to load.
    void nameNewTabAfter(const Url& url, BrowserTab& tab);
    // A tab that has shown no page yet and still says it is opening one, whose web view is at rest
    // with nothing on its way, says that no page came.
    void sayWhenNoPageCame(BrowserTab& tab);
    void applyZoom(double zoom, BrowserTab& tab);
    void showZoomToast(double zoom);
    void applySettingsChanges(const AppSettings& settings);
    void compileAndAttachInitialRules();
    void startTunnelAtLaunch(const AppSettings& launchSettings);
    void startRelayProbe(const ZaraderUzazirProfile& profile);
    // The tab is going: its page is stopped and its web process ended first, then its
    // observations are dropped and its pages' dialogs answered as cancelled, which no page hears.
    void retireTab(BrowserTab& tab);
    // Applies the page's tab fields, marks the tab as having moved on and loads the document.
    // `warningHost`: the host a downgrade warning is about.
    void loadInternalPage(BrowserTab& tab, const InternalPage& page, std::optional<std::string> warningHost = std::nullopt);
    // Sets `tab`'s fields from the engine page `page`: when the engine asks for it, and again when
    // it has `committed` (whatever came in between), when the address it stands for becomes the
    // tab's too.
    void applyEnginePageFields(BrowserTab& tab, const InternalPage& page, bool committed);
    bool decideResponsePolicy(BrowserTab& tab, WebKitResponsePolicyDecision* decision);
    void carryOutNavigationDecision(BrowserTab& tab, const NavigationDecision& decision, const std::string& address);
    void applyNavigationDecision(BrowserTab& tab, const NavigationDecision& decision);
    // Loads `address` afresh in the tab as the engine's own load.
    void reissue(const Url& address, BrowserTab& tab);
    // The error page for a failed load, with the blocked badge.
    void showErrorPage(BrowserTab& tab, const std::string& failingAddress, std::string_view description);
    // That page: its document and the tab fields it brings.
    static InternalPage errorPage(const std::string& failingAddress, std::string_view description);
    // The address an error page names for a page whose web process ended under `address`.
    static std::string endedPageAddress(const BrowserTab& tab, const std::string& address);
    // Shows the error page in `tab` from the main loop's next turn, unless the tab is gone by then.
    void postErrorPage(BrowserTab& tab, std::string address, std::string description);
    // Shows the kill-switch page for the main frame's `address` in `tab` from the main loop's
    // next turn, unless the tab is gone by then.
    void postKillSwitchPage(BrowserTab& tab, const Url& address, QuantumVPNMode mode);
    // A page at `address` would load without the web process extension that holds its requests to
    // the tab's rules (the module is missing): the tab shows the error page saying so instead.
    bool refusedWithoutRequestGuard(BrowserTab& tab, const std::string& address);
    void pageCommitted(BrowserTab& tab);
    void pageFinished(BrowserTab& tab);
    void startTLSProbe(BrowserTab& tab, const Url& committed, const std::string& host);
    // Whether the tunnel protects traffic in the saved mode with the saved profile.
    bool tunnelProtects(const AppSettings& settings) const;
    // Holds or releases every tab's network session as the kill switch asks now (see
    // tabIsHeld); called after every change that can move it.
    void followKillSwitch();
    // Whether a tab on the path `tabProxyURI` must be held: while the kill switch blocks, while
    // the path changes, and while the tab's path is no longer the current one (it is about to be
    // rebuilt, and until then must not reach anything through its old path).
    bool tabIsHeld(const std::string& tabProxyURI, const AppSettings& settings) const;
    // The proxy URI makeTab would give a new tab now.
    std::string currentTabProxyURI(const AppSettings& settings) const;
    std::string killSwitchProxyURI() const;
    // The path of a request the kill switch lets through: Tor, else the tunnel's proxy, else direct.
    NetworkPath unblockedNetworkPath(bool useTor, const AppSettings& settings) const;
    void applyTLSResult(BrowserTab& tab, const std::string& committedAddress, const TLSInspectionResult& result,
                        bool warnOnClassical);
    // Carries out what the address field's text, or a search form's query, asks of `tab`.
    void carryOut(const HxSearchPlan& plan, BrowserTab& tab);
    template<typename Work>
    void postWeakly(Work work);

    std::shared_ptr<MainExecutor> m_mainExecutor;
    BrowserEngineEnvironment::Scheduler m_scheduleAfter;
    std::shared_ptr<PrivateTemporaryFolder> m_temporaryFolder;
    std::unique_ptr<ContentRuleListCompiler> m_ruleListCompiler;
    SearchServiceHosts m_searchHosts;
    PageResources m_pageResources;
    std::filesystem::path m_webProcessExtensionsDirectory;
    std::unique_ptr<InAppSearchFlow> m_searchFlow;
    // Keeps jsDialog equal to the shown request of the page-dialog queue.
    void mirrorShownPageDialog(const std::optional<PageDialog>& shown);
    // The page of `tabID` stays, its leave-page question answered "stay".
    void stayOnShownPage(const Uuid& tabID);
    PageDialogQueue m_pageDialogs;

    void startIdleTimer();
    void stopIdleTimer();
    guint m_idleTimer = 0;

    struct RunningDownload;
    static gboolean onDecideDestination(WebKitDownload*, char* suggestedFilename, gpointer running);
    static void onDownloadFailed(WebKitDownload*, GError*, gpointer running);
    static void onDownloadFinished(WebKitDownload*, gpointer running);
    void downloadFinished(RunningDownload& running);
    // Every adopted download until its "finished", by its object.
    std::map<WebKitDownload*, std::shared_ptr<RunningDownload>> m_downloads;
    // Probes every committed https page; uses the main executor, so it is declared after it.
    std::unique_ptr<TLSInspector> m_tlsInspector;

    // The port that held tabs' requests are sent to, refused by the system.
    std::optional<ClosedLoopbackPort> m_killSwitchPort;
    bool m_networkPathChanging = false;

    // Engine only.
    std::shared_ptr<const ContentRuleList> m_trackerRuleList;
    std::shared_ptr<const ContentRuleList> m_httpsRuleList;
    // The observations of every live tab, by the tab's id text.
    std::map<std::string, std::vector<ObservationToken>> m_observationsByTab;
    // The change hooks of torEnabled, trackerShieldEnabled and httpsOnlyEnabled.
    std::vector<ObservationToken> m_hooks;
    // Raised by every change of the custom tracker domains, so that only the latest compilation
    // is kept.
    std::uint64_t m_trackerCompilationGeneration = 0;
};

// Runs `work` on the main thread later, and only if the engine still exists then.
template<typename Work>
void BrowserViewModel::postWeakly(Work work)
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    m_mainExecutor->post([weakSelf, work = std::move(work)]() mutable {
        if (auto self = weakSelf.lock())
            work(*self);
    });
}

} // namespace sorvanite
