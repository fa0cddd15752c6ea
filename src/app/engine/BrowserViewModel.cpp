#include "engine/BrowserViewModel.h"

#include "engine/GLibMainExecutor.h"
#include "engine/policy/DownloadDestination.h"
#include "settings/AIProvider.h"
#include "settings/AppTheme.h"
#include "shields/TrackerBlocker.h"
#include "webkit/WebKitContentRuleListCompiler.h"

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <glib.h>
#include <system_error>

namespace sorvanite {
namespace {

// Runs `task` on the GLib main context after `delay`.
void scheduleWithGLibTimeout(std::chrono::milliseconds delay, BrowserEngineEnvironment::Task task)
{
    auto boxed = std::make_unique<BrowserEngineEnvironment::Task>(std::move(task));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<BrowserEngineEnvironment::Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed.release(),
        [](gpointer data) { std::unique_ptr<BrowserEngineEnvironment::Task>(static_cast<BrowserEngineEnvironment::Task*>(data)); });
}

[[noreturn]] void stopProcess(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

std::shared_ptr<HxSessionVault> createVaultOrStop()
{
    auto vault = HxSessionVault::create();
    if (!vault)
        stopProcess("Failed to initialize ML-KEM-1024 session vault");
    return std::make_shared<HxSessionVault>(std::move(*vault));
}

std::shared_ptr<PrivateTemporaryFolder> createTemporaryFolderOrStop()
{
    auto folder = PrivateTemporaryFolder::create();
    if (!folder)
        folder = PrivateTemporaryFolder::createIn("/tmp");
    if (!folder)
        stopProcess("Failed to create the private temporary folder");
    return std::make_shared<PrivateTemporaryFolder>(std::move(*folder));
}

// The folder "web-process-extensions" beside the running executable.
std::filesystem::path extensionsBesideExecutable()
{
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::current_path(error) : executable.parent_path()) / "web-process-extensions";
}

// Fills in what the caller left empty with the app's own.
BrowserEngineEnvironment completed(BrowserEngineEnvironment environment)
{
    if (!environment.userDefaults)
        environment.userDefaults = KeyValueStore::standard();
    if (!environment.mainExecutor)
        environment.mainExecutor = std::make_shared<GLibMainExecutor>();
    if (!environment.scheduleAfter)
        environment.scheduleAfter = scheduleWithGLibTimeout;
    if (!environment.temporaryFolder)
        environment.temporaryFolder = createTemporaryFolderOrStop();
    if (environment.webProcessExtensionsDirectory.empty())
        environment.webProcessExtensionsDirectory = extensionsBesideExecutable();
    return environment;
}

// Every stored provider that needs a key is replaced at launch by the on-device one.
std::shared_ptr<SettingsManager> makeSettingsManager(std::shared_ptr<KeyValueStore> userDefaults)
{
    auto manager = std::make_shared<SettingsManager>(std::move(userDefaults));
    if (requiresAPIKey(manager->settings().aiProvider))
        manager->update([](AppSettings& settings) { settings.aiProvider = AIProvider::autoOnDevice; });
    return manager;
}

} // namespace

std::shared_ptr<BrowserViewModel> BrowserViewModel::create(BrowserEngineEnvironment environment)
{
    auto engine = std::make_shared<BrowserViewModel>(PassKey{}, completed(std::move(environment)));
    engine->start();
    return engine;
}

BrowserViewModel::BrowserViewModel(PassKey, BrowserEngineEnvironment environment)
    : settingsManager(makeSettingsManager(environment.userDefaults))
    , vault(createVaultOrStop())
    , auditStore(std::make_shared<TLSInspectionAuditStore>())
    , spywareEngine(std::make_shared<SpywareIoCEngine>())
    , geminiClient(std::make_shared<GeminiAssistantClient>())
    , geminiKeyStore(std::make_shared<GeminiKeyStore>())
    , quantumVPNManager(std::make_shared<QuantumVPNManager>())
    , lastAppliedSettings(settingsManager->settings())
    , ephemeralDownloadsDir(DownloadDestination::launchFolderIn(environment.temporaryFolder->path())
                                .value_or(environment.temporaryFolder->path() / DownloadDestination::folderPrefix))
    , m_mainExecutor(std::move(environment.mainExecutor))
    , m_scheduleAfter(std::move(environment.scheduleAfter))
    , m_temporaryFolder(std::move(environment.temporaryFolder))
    , m_searchHosts(std::move(environment.searchHosts))
    , m_pageResources(std::move(environment.pageResources))
    , m_webProcessExtensionsDirectory(std::move(environment.webProcessExtensionsDirectory))
    , m_searchFlow(std::make_unique<InAppSearchFlow>(m_mainExecutor, spywareEngine))
    , m_tlsInspector(std::make_unique<TLSInspector>(
          *m_mainExecutor, TLSInspector::Options{.timeouts = environment.tlsProbeTimeouts.value_or(TLSProbeTimeouts{})}))
    , m_killSwitchPort(ClosedLoopbackPort::open())
{
    // The session switches start from the launch settings; Tor is off at every launch.
    const AppSettings& launchSettings = lastAppliedSettings.get();
    httpsOnlyEnabled.set(launchSettings.httpsOnlyDefault);
    hxOnlyEnabled.set(launchSettings.hxOnlyDefault);
    trackerShieldEnabled.set(launchSettings.trackerShieldDefault);
    spywareShieldEnabled.set(launchSettings.spywareShieldDefault);
    selectedSearchProvider.set(launchSettings.defaultSearchProvider);

    // A folder that cannot be made is met when a download is saved.
    DownloadDestination::ensureFolder(ephemeralDownloadsDir);

    std::error_code ignored;

    std::filesystem::path ruleStore = m_temporaryFolder->path() / "content-rules";
    std::filesystem::create_directories(ruleStore, ignored);
    m_ruleListCompiler = std::make_unique<WebKitContentRuleListCompiler>(ruleStore);
}

BrowserViewModel::~BrowserViewModel()
{
    // Changes held in memory while the stored settings were refused are stored now that the
    // refusal may have been mended: the next launch starts from them.
    settingsManager->storePendingChanges();
    m_hooks.clear();
    m_observationsByTab.clear();
    stopIdleTimer();
    // No download may outlive the engine that chooses its destination.
    cancelRunningDownloads();
    // The web views go with the engine: none may call back into it while it is being destroyed.
    // Their pages end here, before the dialog queue goes and answers what still waits as
    // cancelled, so no page runs on after its dialog.
    for (auto& tab : tabs.get())
        tab->tearDown();
}

void BrowserViewModel::start()
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    AppSettings launchSettings = lastAppliedSettings.get();

    settingsManager->setOnSettingsChanged([weakSelf](const AppSettings& settings) {
        if (auto self = weakSelf.lock())
            self->applySettingsChanges(settings);
    });
    settingsManager->setOnWriteFailure([weakSelf](const std::string& reason) {
        if (auto self = weakSelf.lock())
            self->showToast(std::string(settingsNotStoredPrefix) + reason);
    });

    startTunnelAtLaunch(launchSettings);

    if (auto firstTab = makeTab(launchSettings)) {
        tabs.set({firstTab});
        activeTabID.set(firstTab->id);
        loadHomepage(*firstTab, launchSettings);
    }

    // The change hooks come last, so that the initial assignments above run none.
    m_hooks.push_back(torEnabled.observe([weakSelf](const bool&) {
        if (auto self = weakSelf.lock())
            self->rebuildAllTabsForNetworkPolicyChange();
    }));
    // Only the active tab's page dialogs are shown.
    m_pageDialogs.setActiveTab(activeTabID.get());
    m_hooks.push_back(activeTabID.observe([weakSelf](const Uuid& id) {
        if (auto self = weakSelf.lock())
            self->m_pageDialogs.setActiveTab(id);
    }));
    m_hooks.push_back(m_pageDialogs.shown.observe([weakSelf](const std::optional<PageDialog>& shown) {
        if (auto self = weakSelf.lock())
            self->mirrorShownPageDialog(shown);
    }));
    // Every change of the tunnel's state (started, stopped, probed, interfaces read again) raises
    // the counter; the tabs' sessions follow the kill switch at once.
    m_hooks.push_back(vpnStatusRevision.observe([weakSelf](const std::int64_t&) {
        if (auto self = weakSelf.lock())
            self->followKillSwitch();
    }));
    m_hooks.push_back(trackerShieldEnabled.observe([weakSelf](const bool&) {
        if (auto self = weakSelf.lock())
            self->reapplyContentRulesToTabs();
    }));
    // The HTTPS-upgrade list and the request rules of the open tabs follow the switch at once, as
    // the tracker list does.
    m_hooks.push_back(httpsOnlyEnabled.observe([weakSelf](const bool&) {
        if (auto self = weakSelf.lock()) {
            self->reapplyContentRulesToTabs();
            self->reapplyRequestRulesToTabs();
        }
    }));

    postWeakly([](BrowserViewModel& self) { self.compileAndAttachInitialRules(); });
    startIdleTimer();
}

// --- Shared reads --------------------------------------------------------------------------------

std::shared_ptr<BrowserTab> BrowserViewModel::activeTab() const
{
    const auto& list = tabs.get();
    for (const auto& tab : list) {
        if (tab->id == activeTabID.get())
            return tab;
    }
    return list.empty() ? nullptr : list.front();
}

std::shared_ptr<BrowserTab> BrowserViewModel::tab(const Uuid& id) const
{
    for (const auto& tab : tabs.get()) {
        if (tab->id == id)
            return tab;
    }
    return nullptr;
}

AppSettings BrowserViewModel::currentSettings() const
{
    return settingsManager->settings();
}

Color BrowserViewModel::accentColor() const
{
    return Color::fromHex(primaryAccentHex(lastAppliedSettings.get().theme)).value_or(Color::cyan());
}

Color BrowserViewModel::secondaryAccentColor() const
{
    return Color::fromHex(secondaryAccentHex(lastAppliedSettings.get().theme)).value_or(Color::purple());
}

void BrowserViewModel::showToast(const std::string& message)
{
    toastMessage.set(message);
    // No earlier clearing is cancelled: each one clears only the text it was started for.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    m_scheduleAfter(toastDuration, [weakSelf, message] {
        auto self = weakSelf.lock();
        if (self && self->toastMessage.get() == message)
            self->toastMessage.set(std::nullopt);
    });
}

void BrowserViewModel::recordActivity()
{
    lastActivityDate.set(std::chrono::system_clock::now());
}

// --- Settings --------------------------------------------------------------------------------------

void BrowserViewModel::applySettingsChanges(const AppSettings& settings)
{
    AppSettings old = lastAppliedSettings.get();
    lastAppliedSettings.set(settings);
    // The switch, the mode or the profile may have changed: the tabs follow before anything else.
    followKillSwitch();
    selectedSearchProvider.set(settings.defaultSearchProvider);

    if (old.customBlockedTrackerDomains != settings.customBlockedTrackerDomains) {
        std::uint64_t generation = ++m_trackerCompilationGeneration;
        std::vector<std::string> domains = settings.customBlockedTrackerDomains;
        postWeakly([generation, domains = std::move(domains)](BrowserViewModel& self) {
            std::weak_ptr<BrowserViewModel> weakSelf = self.weak_from_this();
            try {
                TrackerBlocker::compileTrackerRuleList(
                    domains, *self.m_ruleListCompiler, [weakSelf, generation](TrackerBlocker::RuleListResult result) {
                        auto self = weakSelf.lock();
                        // A later change of the domains started a later compilation: that one wins.
                        if (!self || generation != self->m_trackerCompilationGeneration)
                            return;
                        self->m_trackerRuleList = result ? *result : nullptr;
                        self->reapplyContentRulesToTabs();
                    });
            } catch (const std::exception&) {
                self.m_trackerRuleList = nullptr;
                self.reapplyContentRulesToTabs();
            }
        });
    }

    if (old.userAgentPreset != settings.userAgentPreset || old.customUserAgentString != settings.customUserAgentString) {
        auto userAgent = SettingsManager::resolvedUserAgent(settings);
        for (const auto& tab : tabs.get()) {
            WebKitSettings* webSettings = webkit_web_view_get_settings(tab->webView());
            webkit_settings_set_user_agent(webSettings, userAgent ? userAgent->c_str() : nullptr);
        }
    }

    if (std::abs(old.defaultPageZoom - settings.defaultPageZoom) > 0.001) {
        for (const auto& tab : tabs.get()) {
            tab->zoomScale.set(settings.defaultPageZoom);
            applyZoom(settings.defaultPageZoom, *tab);
        }
    }

    if ((old.torHost != settings.torHost || old.torPort != settings.torPort) && torEnabled.get())
        rebuildAllTabsForNetworkPolicyChange();

    if (old.blockWebRTCAlways != settings.blockWebRTCAlways || old.hardenFingerprintJS != settings.hardenFingerprintJS)
        reapplyContentRulesToTabs();

    if (old.stripTrackingParams != settings.stripTrackingParams)
        reapplyRequestRulesToTabs();

    bool appearanceChanged = old.theme != settings.theme || old.backgroundStyle != settings.backgroundStyle
        || old.customWallpaperPath != settings.customWallpaperPath
        || old.backgroundBlurPx != settings.backgroundBlurPx
        || std::abs(old.backgroundDimOpacity - settings.backgroundDimOpacity) > 0.001
        || old.showStartPageLogo != settings.showStartPageLogo
        || old.defaultSearchProvider != settings.defaultSearchProvider;
    if (appearanceChanged) {
        auto list = tabs.get();
        for (const auto& tab : list) {
            if (tab->isStartPage.get())
                loadStartPage(*tab, settings);
        }
    }
}

void BrowserViewModel::compileAndAttachInitialRules()
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    std::vector<std::string> domains = currentSettings().customBlockedTrackerDomains;
    std::uint64_t generation = m_trackerCompilationGeneration;
    // The HTTPS list is compiled once the tracker list has ended, then the lists are attached.
    auto compileHTTPSList = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        try {
            TrackerBlocker::compileHTTPSUpgradeRuleList(*self->m_ruleListCompiler,
                                                        [weakSelf](TrackerBlocker::RuleListResult result) {
                                                            auto self = weakSelf.lock();
                                                            if (!self)
                                                                return;
                                                            self->m_httpsRuleList = result ? *result : nullptr;
                                                            self->reapplyContentRulesToTabs();
                                                        });
        } catch (const std::exception&) {
            self->m_httpsRuleList = nullptr;
            self->reapplyContentRulesToTabs();
        }
    };
    try {
        TrackerBlocker::compileTrackerRuleList(
            domains, *m_ruleListCompiler,
            [weakSelf, generation, compileHTTPSList](TrackerBlocker::RuleListResult result) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                // A change of the domains meanwhile compiles the list again; keep that one.
                if (generation == self->m_trackerCompilationGeneration)
                    self->m_trackerRuleList = result ? *result : nullptr;
                compileHTTPSList();
            });
    } catch (const std::exception&) {
        m_trackerRuleList = nullptr;
        compileHTTPSList();
    }
}

} // namespace sorvanite
