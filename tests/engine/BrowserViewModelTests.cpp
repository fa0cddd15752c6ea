/*
 * Drives a whole browser engine through its public calls and observable properties, then checks
 * tabs, address field, toasts, zoom and stored settings. Each test makes its own engine, so no
 * state passes from one test to the next. Tests that depend on toast timers hand the engine a
 * ManualScheduler and fire the timers by index, in the order they were scheduled. Most checks read
 * a property right after the call that changes it, without running the main loop, so they also
 * require that the engine updates its state before the call returns. The settings tests go further
 * and read the store again through a second SettingsManager.
 */
#include "EngineTestSupport.h"
#include "support/CapturedStandardError.h"
#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// Takes a copy of the ids in tab order. The copy stays as it was when the engine later closes or
// rebuilds tabs, so it can be compared with a newer one.
std::vector<Uuid> idsOf(const BrowserViewModel& engine)
{
    std::vector<Uuid> ids;
    for (const auto& tab : engine.tabs.get())
        ids.push_back(tab->id);
    return ids;
}

} // namespace

TEST(BrowserViewModelTest, StartsWithOneActiveStartPageTabAndTheLaunchSwitches)
{
    auto engine = makeTestEngine();
    // These two checks are fatal because the lines after them dereference the tab.
    ASSERT_EQ(engine->tabs->size(), 1u);
    auto tab = engine->activeTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(engine->activeTabID.get(), tab->id);
    EXPECT_TRUE(tab->isStartPage.get());
    EXPECT_EQ(tab->title.get(), "Start Page");
    EXPECT_EQ(tab->tlsStatusText.get(), "Offline Start Page (0 network requests)");
    EXPECT_EQ(tab->securityState.get(), BrowserTab::SecurityState::neutral);
    EXPECT_FALSE(engine->torEnabled.get());
    EXPECT_TRUE(engine->httpsOnlyEnabled.get());
    EXPECT_TRUE(engine->trackerShieldEnabled.get());
    EXPECT_EQ(engine->selectedSearchProvider.get(), AnonymousSearchProvider::hxAnon);
    EXPECT_EQ(engine->addressText.get(), "");
    EXPECT_EQ(engine->vpnStatusRevision.get(), 0);
    // Direct: no proxy for a tab made while neither Tor nor the tunnel runs.
    EXPECT_EQ(tab->proxyURI(), "");
    // The folder must already exist at launch, directly inside the engine's temporary folder; only
    // the start of its name is fixed.
    auto folder = engine->ephemeralDownloadsDir;
    EXPECT_TRUE(folder.filename().string().starts_with("sorvanite-ios-downloads-"));
    EXPECT_EQ(folder.parent_path(), engine->temporaryFolder().path());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(BrowserViewModelTest, ActiveTabFallsBackToTheFirstTab)
{
    auto engine = makeTestEngine();
    // Opened unselected, so the first tab stays active and the fallback below can't be mistaken
    // for the second tab.
    auto second = engine->openNewTab(std::nullopt, false);
    EXPECT_NE(engine->activeTab(), second);
    // A fresh random id belongs to no tab. activeTab() must still return a tab, since callers use
    // its result straight away.
    engine->activeTabID.set(Uuid::random());
    EXPECT_EQ(engine->activeTab(), engine->tabs->front());
}

// A toast's timer compares texts before it clears. Showing a second toast doesn't cancel the first
// timer, so both are pending, and each may clear only the text it was started for.
TEST(BrowserViewModelTest, ToastIsClearedByItsOwnTimerOnlyWhileItsTextIsShown)
{
    ManualScheduler scheduler;
    auto engine = makeTestEngine(scheduler.scheduler());

    engine->showToast("First");
    engine->showToast("Second");
    EXPECT_EQ(engine->toastMessage.get(), "Second");
    ASSERT_EQ(scheduler.count(), 2u);
    EXPECT_EQ(scheduler.delay(0), std::chrono::milliseconds(3000));
    EXPECT_EQ(scheduler.delay(1), std::chrono::milliseconds(3000));
    scheduler.run(0); // the first text's timer leaves the second text alone
    EXPECT_EQ(engine->toastMessage.get(), "Second");
    scheduler.run(1);
    EXPECT_EQ(engine->toastMessage.get(), std::nullopt);
}

TEST(BrowserViewModelTest, ARepeatedToastIsClearedByTheEarlierTimer)
{
    ManualScheduler scheduler;
    auto engine = makeTestEngine(scheduler.scheduler());
    engine->showToast("Same");
    engine->showToast("Same");
    // Both timers carry the text "Same", so the first one to fire can't tell the second toast from
    // its own and clears it early.
    scheduler.run(0);
    EXPECT_EQ(engine->toastMessage.get(), std::nullopt);
    // A toast set directly has no timer of its own, but a pending one of the same text clears it.
    engine->toastMessage.set(std::string("Same"));
    // Still two: setting the property directly schedules nothing. The timer at index 1 is left
    // over from the second showToast and clears this text because it matches.
    EXPECT_EQ(scheduler.count(), 2u);
    scheduler.run(1);
    EXPECT_EQ(engine->toastMessage.get(), std::nullopt);
    // No pending timer is left for this text, so it stays until something else replaces it.
    engine->toastMessage.set(std::string("Reader Mode ON"));
    EXPECT_EQ(scheduler.count(), 2u);
    EXPECT_EQ(engine->toastMessage.get(), "Reader Mode ON");
}

TEST(BrowserViewModelTest, AToastTimerAfterTheEngineIsGoneDoesNothing)
{
    ManualScheduler scheduler;
    auto engine = makeTestEngine(scheduler.scheduler());
    engine->showToast("Bye");
    // The weak pointer proves that the pending timer doesn't keep the engine alive. The callback
    // still sits in the scheduler and is run below, when the engine it was made for has been
    // destroyed.
    std::weak_ptr<BrowserViewModel> weak = engine;
    engine.reset();
    EXPECT_TRUE(weak.expired());
    scheduler.run(0);
}

// Uses the default scheduler, so this covers the real timer that the tests with a ManualScheduler
// replace. It has to wait out the toast's three seconds while the main loop runs.
TEST(BrowserViewModelTest, ToastClearsItselfOnTheGLibLoop)
{
    auto engine = makeTestEngine();
    engine->showToast("Zoom: 110%");
    EXPECT_EQ(engine->toastMessage.get(), "Zoom: 110%");
    EXPECT_TRUE(runUntil([&] { return !engine->toastMessage.get().has_value(); }));
}

TEST(BrowserViewModelTest, ClosingTheActiveTabSelectsItsRightNeighbourElseTheNewLastTab)
{
    // The engine starts with one tab, so four more make five, at indexes 0 to 4. They are opened
    // unselected, and the test picks the active one itself.
    auto engine = makeTestEngine();
    for (int index = 0; index < 4; ++index)
        engine->openNewTab(std::nullopt, false);
    auto ids = idsOf(*engine);
    ASSERT_EQ(ids.size(), 5u);

    // Closing index 2 of five moves ids[3] into that index, and it becomes the active tab.
    engine->selectTab(ids[2]);
    engine->closeTab(ids[2]);
    EXPECT_EQ(idsOf(*engine), (std::vector<Uuid>{ids[0], ids[1], ids[3], ids[4]}));
    EXPECT_EQ(engine->activeTabID.get(), ids[3]);

    // ids[4] is now the last of four tabs, at index 3. Nothing moves into its place, so the
    // selection falls back to the new last tab, ids[3] at index 2.
    engine->selectTab(ids[4]);
    engine->closeTab(ids[4]);
    EXPECT_EQ(engine->activeTabID.get(), ids[3]);

    // Closing a tab that is not active changes neither the selection nor the address field.
    engine->addressText.set("typed");
    engine->closeTab(ids[0]);
    EXPECT_EQ(engine->activeTabID.get(), ids[3]);
    EXPECT_EQ(engine->addressText.get(), "typed");

    // An id that no tab has is ignored: five tabs less the three closed above leaves two.
    engine->closeTab(Uuid::random());
    EXPECT_EQ(engine->tabs->size(), 2u);
}

TEST(BrowserViewModelTest, ClosingTheOnlyTabLeavesOneNewActiveHomepageTab)
{
    auto engine = makeTestEngine();
    // This shared pointer keeps the closed tab object alive, so its teardown can be checked after
    // the engine has dropped it.
    auto only = engine->activeTab();
    engine->closeTab(only->id);
    EXPECT_TRUE(only->isTornDown());
    ASSERT_EQ(engine->tabs->size(), 1u);
    auto fresh = engine->activeTab();
    EXPECT_NE(fresh->id, only->id);
    EXPECT_EQ(engine->activeTabID.get(), fresh->id);
    EXPECT_TRUE(fresh->isStartPage.get());
}

// The address field belongs to the engine, not to a tab. On each selection it is rewritten from
// the tab's own state, here the last search query or nothing for the start page, and text typed
// but not submitted is lost.
TEST(BrowserViewModelTest, SelectingATabRewritesTheAddressFieldFromItsState)
{
    auto engine = makeTestEngine();
    auto startTab = engine->activeTab();
    // Opened selected, because navigate() acts on the active tab. Words that don't form an address
    // become a search, and the query itself stays in the address field.
    auto searchTab = engine->openNewTab(std::nullopt, true);
    engine->navigate("lattice based cryptography");
    EXPECT_EQ(searchTab->lastSearchQuery.get(), "lattice based cryptography");
    EXPECT_EQ(searchTab->title.get(), "Search: lattice based cryptography");
    EXPECT_EQ(engine->addressText.get(), "lattice based cryptography");

    engine->selectTab(startTab->id);
    EXPECT_EQ(engine->addressText.get(), "");
    engine->addressText.set("typed but not submitted");
    engine->selectTab(searchTab->id);
    EXPECT_EQ(engine->addressText.get(), "lattice based cryptography");
}

TEST(BrowserViewModelTest, NavigateLoadsAddressesAndShowsTheStartPageForBlankInput)
{
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    auto before = engine->lastActivityDate.get();

    // The surrounding spaces are dropped and the missing scheme becomes https. The checks follow
    // without running the main loop, so they hold whether or not the page can be loaded.
    engine->navigate("  127.0.0.1:9/page  ");
    EXPECT_FALSE(tab->isStartPage.get());
    ASSERT_TRUE(tab->lastRequestedURL.get());
    EXPECT_EQ(tab->lastRequestedURL.get()->absoluteString(), "https://127.0.0.1:9/page");
    EXPECT_EQ(tab->urlString.get(), "https://127.0.0.1:9/page");
    EXPECT_EQ(engine->addressText.get(), "https://127.0.0.1:9/page");
    // Not strictly greater, since the clock may not have advanced between the two readings.
    EXPECT_GE(engine->lastActivityDate.get(), before);

    // Input of white space alone counts as blank. It must also clear the last requested address,
    // or the tab would still stand for the page it has left.
    engine->navigate(" \n ");
    EXPECT_TRUE(tab->isStartPage.get());
    EXPECT_EQ(engine->addressText.get(), "");
    EXPECT_EQ(tab->lastRequestedURL.get(), std::nullopt);
}

// A background tab takes its address at once but must leave the address field alone, which shows
// the active tab's address.
TEST(BrowserViewModelTest, OpenNewTabWithAnAddressSetsTheAddressFieldOnlyWhenSelected)
{
    auto engine = makeTestEngine();
    auto url = *Url::parse("http://127.0.0.1:9/background");
    auto background = engine->openNewTab(url, false);
    EXPECT_EQ(engine->addressText.get(), "");
    EXPECT_EQ(background->urlString.get(), url.absoluteString());
    EXPECT_NE(engine->activeTabID.get(), background->id);
    auto selected = engine->openNewTab(url, true);
    EXPECT_EQ(engine->activeTabID.get(), selected->id);
    EXPECT_EQ(engine->addressText.get(), url.absoluteString());
    EXPECT_EQ(engine->tabs->size(), 3u);
}

TEST(BrowserViewModelTest, ZoomIsClampedAndAnnounced)
{
    ManualScheduler scheduler;
    auto engine = makeTestEngine(scheduler.scheduler());
    auto tab = engine->activeTab();
    // 1.95 + 0.15 would be 2.10, so the result stops at the upper limit of 2.0. The web view's own
    // zoom level is checked as well, since the property alone wouldn't show that the page was
    // scaled.
    tab->zoomScale.set(1.95);
    engine->adjustZoom(0.15);
    EXPECT_DOUBLE_EQ(tab->zoomScale.get(), 2.0);
    EXPECT_EQ(engine->toastMessage.get(), "Zoom: 200%");
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(tab->webView()), 2.0);

    // 0.8 - 0.15 would be 0.65, so the result stops at the lower limit of 0.75.
    tab->zoomScale.set(0.8);
    engine->adjustZoom(-0.15);
    EXPECT_DOUBLE_EQ(tab->zoomScale.get(), 0.75);
    EXPECT_EQ(engine->toastMessage.get(), "Zoom: 75%");

    // Resetting goes to the default zoom in the settings, not to 100%.
    engine->settingsManager->update([](AppSettings& settings) { settings.defaultPageZoom = 1.15; });
    engine->resetZoom();
    EXPECT_DOUBLE_EQ(tab->zoomScale.get(), 1.15);
    EXPECT_EQ(engine->toastMessage.get(), "Zoom: 115%");
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(tab->webView()), 1.15);
}

// Switching Tor replaces every tab, because the rebuilt ones carry a different proxy. The observer
// counts notifications of the tab list: two tabs replaced in one change must count once, and
// setting the value it already has must not count.
TEST(BrowserViewModelTest, TorHookRebuildsTabsOnceAndOnlyOnAChange)
{
    ManualScheduler scheduler;
    auto engine = makeTestEngine(scheduler.scheduler());
    engine->openNewTab(std::nullopt, true);
    auto oldIds = idsOf(*engine);
    int rebuilds = 0;
    auto token = engine->tabs.observe([&](const auto&) { ++rebuilds; });

    engine->torEnabled.set(true);
    engine->torEnabled.set(true);
    EXPECT_EQ(rebuilds, 1);
    auto newIds = idsOf(*engine);
    ASSERT_EQ(newIds.size(), 2u);
    // Rebuilt tabs get new ids, so the old active id can't be looked up again; the selection is
    // carried over by index, here 1.
    EXPECT_NE(newIds, oldIds);
    // The active position is kept.
    EXPECT_EQ(engine->activeTabID.get(), newIds[1]);
    for (const auto& tab : engine->tabs.get())
        EXPECT_EQ(tab->proxyURI(), "socks5://127.0.0.1:9050");
    EXPECT_EQ(engine->toastMessage.get(), "Tor SOCKS5 (127.0.0.1:9050) enabled for all tabs");

    engine->torEnabled.set(false);
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(engine->tabs->front()->proxyURI(), "");
    EXPECT_EQ(engine->toastMessage.get(), "Direct network mode restored");
}

TEST(BrowserViewModelTest, TrackerShieldHookRunsOnlyOnAChange)
{
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    int tabNotifications = 0;
    auto token = engine->tabs.observe([&](const auto&) { ++tabNotifications; });
    engine->trackerShieldEnabled.set(true); // already on: nothing
    engine->trackerShieldEnabled.set(false);
    engine->trackerShieldEnabled.set(false);
    // Re-applying rules never replaces tabs.
    EXPECT_EQ(tabNotifications, 0);
    // The same tab object is still in place, so its page and state outlive the change of the
    // shield.
    EXPECT_EQ(engine->tabs->front(), tab);
}

TEST(BrowserViewModelTest, SettingsChangesAreStoredAndResetTheSearchProvider)
{
    auto engine = makeTestEngine();
    EXPECT_EQ(engine->accentColor(), *Color::fromHex("#22D3EE"));
    EXPECT_EQ(engine->secondaryAccentColor(), *Color::fromHex("#8B5CF6"));

    // The provider picked here lasts only until the next settings change. Even an unrelated one,
    // such as the compact toolbar, puts it back to hxAnon.
    engine->selectedSearchProvider.set(AnonymousSearchProvider::brave);
    engine->settingsManager->update([](AppSettings& settings) { settings.compactToolbar = true; });
    EXPECT_EQ(engine->selectedSearchProvider.get(), AnonymousSearchProvider::hxAnon);
    EXPECT_TRUE(engine->lastAppliedSettings->compactToolbar);

    engine->settingsManager->update([](AppSettings& settings) { settings.theme = AppTheme::obsidianEmerald; });
    EXPECT_EQ(engine->lastAppliedSettings->theme, AppTheme::obsidianEmerald);
    EXPECT_EQ(engine->accentColor(), *Color::fromHex(primaryAccentHex(AppTheme::obsidianEmerald)));
    EXPECT_EQ(engine->secondaryAccentColor(), *Color::fromHex(secondaryAccentHex(AppTheme::obsidianEmerald)));
    EXPECT_EQ(engine->currentSettings(), engine->lastAppliedSettings.get());
}

TEST(BrowserViewModelTest, AProviderThatNeedsAKeyIsReplacedAtLaunch)
{
    // The engine is built by hand because its store has to be filled beforehand. GTK must be
    // initialised before the engine creates its first web view.
    gtk_init();
    auto store = std::make_shared<KeyValueStore>();
    {
        // The inner block ends the seeding manager before the engine starts, so the engine reads
        // the choice from the store as it would after an earlier run.
        SettingsManager seed(store);
        seed.update([](AppSettings& settings) { settings.aiProvider = AIProvider::openai; });
    }
    BrowserEngineEnvironment environment;
    environment.userDefaults = store;
    environment.searchHosts = loopbackSearchHosts();
    auto engine = BrowserViewModel::create(std::move(environment));
    EXPECT_EQ(engine->currentSettings().aiProvider, AIProvider::autoOnDevice);
    // A new manager on the same store shows that the replacement was written back, not just
    // applied in memory.
    EXPECT_EQ(SettingsManager(store).settings().aiProvider, AIProvider::autoOnDevice);
}

namespace {

// A settings folder the store refuses (a link to a folder its group may write), and an engine
// that stores its settings there.
struct RefusedSettingsFolder {
    // Declared before `shared`, which is initialised from it.
    TemporaryDirectory directory;
    std::filesystem::path shared = directory.path() / "shared";
    std::shared_ptr<KeyValueStore> store;

    RefusedSettingsFolder()
    {
        gtk_init();
        // The mode is set by a separate chmod, since the mode of a newly created folder is subject
        // to the umask and might lack the group's write permission.
        std::filesystem::create_directories(shared);
        ::chmod(shared.c_str(), 0770);
        // The store is given the link's path, while the permissions that count are those of the
        // folder it points to.
        std::filesystem::create_directory_symlink(shared, directory.path() / "sorvanite");
        store = std::make_shared<KeyValueStore>(directory.path() / "sorvanite");
    }

    // The engine shares `store` with this struct, so a test can read the store again after its
    // engine has ended.
    std::shared_ptr<BrowserViewModel> engine() const
    {
        BrowserEngineEnvironment environment;
        environment.userDefaults = store;
        environment.searchHosts = loopbackSearchHosts();
        return BrowserViewModel::create(std::move(environment));
    }
};

} // namespace

// A change that cannot be stored is said in a toast, with the store's reason; the changes after it
// (each keystroke of a text setting) for the same reason are not toasted again.
TEST(BrowserViewModelTest, ASettingsChangeThatCannotBeStoredIsToastedOnce)
{
    RefusedSettingsFolder folder;
    // Declared before the engine and so destroyed after it: whatever is written to standard error
    // while the engine shuts down is captured too.
    CapturedStandardError captured;
    auto engine = folder.engine();
    // The refusal alone raises no toast at launch; only a change that can't be stored does.
    EXPECT_EQ(engine->toastMessage.get(), std::nullopt);
    engine->settingsManager->update([](AppSettings& settings) { settings.compactToolbar = true; });
    auto toast = engine->toastMessage.get().value_or("");
    EXPECT_TRUE(toast.starts_with(std::string(BrowserViewModel::settingsNotStoredPrefix) + "cannot read the stored settings"))
        << toast;
    EXPECT_NE(toast.find(KeyValueStore::acceptedFolderText), std::string::npos) << toast;

    // Emptied first, because a repeated toast with the same text couldn't be told from the one
    // already showing.
    engine->toastMessage.set(std::nullopt);
    for (const char* typed : {"h", "ht", "htt"})
        engine->settingsManager->update([typed](AppSettings& settings) { settings.customUserAgentString = typed; });
    EXPECT_EQ(engine->toastMessage.get(), std::nullopt) << "said once while the reason holds";
}

// The changes held while the stored settings were refused are stored as the browser ends, once
// the refusal is mended.
TEST(BrowserViewModelTest, TheSettingsChangesHeldAreStoredAsTheEngineEnds)
{
    RefusedSettingsFolder folder;
    CapturedStandardError captured;
    auto engine = folder.engine();
    engine->settingsManager->update([](AppSettings& settings) { settings.compactToolbar = true; });
    // Makes sure the change is really being held. Had it been stored at once, the check at the end
    // would prove nothing.
    ASSERT_TRUE(engine->settingsManager->unsavedReason());
    // Mode 0700 takes away the group's write permission. The link stays as it is, so that
    // permission alone decides whether the store accepts the folder.
    ASSERT_EQ(::chmod(folder.shared.c_str(), 0700), 0);

    // The held changes are written as the engine ends, so the test first proves that no other
    // reference keeps it alive, then reads the store.
    std::weak_ptr<BrowserViewModel> ended = engine;
    engine.reset();
    ASSERT_TRUE(ended.expired());
    EXPECT_TRUE(SettingsManager(folder.store).settings().compactToolbar);
}

TEST(BrowserViewModelTest, HomepageModesDecideWhatANewTabShows)
{
    auto engine = makeTestEngine();
    engine->settingsManager->update([](AppSettings& settings) { settings.homepageMode = HomepageMode::blank; });
    auto blank = engine->openNewTab(std::nullopt, true);
    EXPECT_TRUE(blank->isBlankPage.get());
    EXPECT_FALSE(blank->isStartPage.get());
    EXPECT_EQ(blank->title.get(), "Blank Page");
    EXPECT_EQ(blank->tlsStatusText.get(), "Blank Ephemeral Tab");
    EXPECT_EQ(engine->addressText.get(), "");

    engine->settingsManager->update([](AppSettings& settings) {
        settings.homepageMode = HomepageMode::customURL;
        settings.customHomepageURL = "http://127.0.0.1:9/home";
    });
    // Opened unselected, so the address field keeps the blank tab's empty text although this tab
    // has an address.
    auto custom = engine->openNewTab(std::nullopt, false);
    EXPECT_EQ(custom->urlString.get(), "http://127.0.0.1:9/home");
    EXPECT_EQ(engine->addressText.get(), "");

    // A homepage address without a scheme isn't completed to https as typed input is; the new tab
    // shows the start page instead.
    engine->settingsManager->update([](AppSettings& settings) { settings.customHomepageURL = "127.0.0.1:9/home"; });
    auto fallback = engine->openNewTab(std::nullopt, false);
    EXPECT_TRUE(fallback->isStartPage.get());
}
