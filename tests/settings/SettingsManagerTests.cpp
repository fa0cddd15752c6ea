#include "settings/SettingsManager.h"
#include "support/TemporaryDirectory.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace sorvanite {
namespace {

class SettingsManagerTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    std::shared_ptr<KeyValueStore> store = std::make_shared<KeyValueStore>(directory.path() / "sorvanite");

    void storeText(std::string_view text) { ASSERT_TRUE(store->set(SettingsManager::userDefaultsKey, asBytes(text))); }

    std::optional<std::string> storedText(std::string_view key = SettingsManager::userDefaultsKey) const
    {
        auto data = store->data(key);
        if (!data || !data->has_value())
            return std::nullopt;
        return std::string(asText(**data));
    }

    AppSettings storedRecord() const
    {
        auto text = storedText();
        EXPECT_TRUE(text.has_value());
        auto decoded = AppSettings::decode(text.value_or(""));
        EXPECT_TRUE(decoded);
        return decoded.value_or(AppSettings{});
    }
};

TEST_F(SettingsManagerTest, NoStoredDataGivesTheDefaultsAndWritesNothing)
{
    SettingsManager manager(store);
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    EXPECT_EQ(manager.snapshot(), AppSettings::defaults());
    EXPECT_FALSE(storedText());
    EXPECT_FALSE(std::filesystem::exists(store->folder()));
}

TEST_F(SettingsManagerTest, LoadsSanitizesAndMigratesTheStoredRecord)
{
    struct Case {
        const char* stored;
        std::function<void(AppSettings&)> expectedChange;
    };
    const Case cases[] = {
        {"{}", [](AppSettings&) {}},
        {R"({"torHost":"   "})", [](AppSettings&) {}},
        {R"({"torHost":"  10.0.0.2\n"})", [](AppSettings& s) { s.torHost = "10.0.0.2"; }},
        {R"({"aiCustomEndpointURL":"http:\/\/127.0.0.1:11434\/v1\/chat\/completions"})", [](AppSettings&) {}},
        {R"({"aiCustomEndpointURL":" \t "})", [](AppSettings&) {}},
        {R"({"aiCustomEndpointURL":"http://127.0.0.1:11435/v1/chat/completions"})",
         [](AppSettings& s) { s.aiCustomEndpointURL = "http://127.0.0.1:11435/v1/chat/completions"; }},
        {R"({"aiCustomEndpointURL":" http://127.0.0.1:11434/v1/chat/completions "})",
         [](AppSettings& s) { s.aiCustomEndpointURL = "http://127.0.0.1:11434/v1/chat/completions"; }},
        {R"({"backgroundBlurPx":45,"torPort":0,"theme":"midnightAmber"})",
         [](AppSettings& s) {
             s.backgroundBlurPx = 30;
             s.torPort = 1;
             s.theme = AppTheme::midnightAmber;
         }},
    };
    for (const auto& c : cases) {
        storeText(c.stored);
        SettingsManager manager(store);
        AppSettings expected = AppSettings::defaults();
        c.expectedChange(expected);
        EXPECT_EQ(manager.settings(), expected) << c.stored;
        EXPECT_EQ(storedText(), c.stored) << "loading never writes";
    }
}

TEST_F(SettingsManagerTest, UndecodableRecordGivesDefaultsAndIsKeptAsideBeforeTheFirstWrite)
{
    const std::string bad = R"({"theme":"midnightAmber","torPort":70000,"customHomepageURL":"https://mine.example"})";
    storeText(bad);

    SettingsManager manager(store);
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    EXPECT_EQ(storedText(), bad);
    EXPECT_FALSE(storedText(SettingsManager::unreadableRecordKey));

    manager.update([](AppSettings& s) { s.compactToolbar = true; });
    EXPECT_EQ(storedText(SettingsManager::unreadableRecordKey), bad);
    EXPECT_TRUE(storedRecord().compactToolbar);

    // Kept once: later writes leave the kept copy alone.
    ASSERT_TRUE(store->set(SettingsManager::unreadableRecordKey, asBytes("marker")));
    manager.update([](AppSettings& s) { s.compactToolbar = false; });
    EXPECT_EQ(storedText(SettingsManager::unreadableRecordKey), "marker");
}

// Each launch that finds an unreadable record keeps it beside those kept before, never over one of
// them while there is room; past that room, the newest takes the last place.
TEST_F(SettingsManagerTest, UnreadableRecordsOfSeveralLaunchesAreAllKeptAside)
{
    const unsigned launches = SettingsManager::keptUnreadableRecords + 2;
    for (unsigned launch = 1; launch <= launches; ++launch) {
        storeText("not json, launch " + std::to_string(launch));
        SettingsManager manager(store);
        manager.update([](AppSettings& s) { s.compactToolbar = !s.compactToolbar; });
        EXPECT_NE(storedRecord().compactToolbar, AppSettings::defaults().compactToolbar) << launch;
    }
    for (unsigned number = 1; number < SettingsManager::keptUnreadableRecords; ++number)
        EXPECT_EQ(storedText(SettingsManager::unreadableRecordKeyFor(number)), "not json, launch " + std::to_string(number));
    EXPECT_EQ(storedText(SettingsManager::unreadableRecordKeyFor(SettingsManager::keptUnreadableRecords)),
              "not json, launch " + std::to_string(launches));
    EXPECT_EQ(SettingsManager::unreadableRecordKeyFor(1), SettingsManager::unreadableRecordKey);
    EXPECT_EQ(SettingsManager::unreadableRecordKeyFor(2), std::string(SettingsManager::unreadableRecordKey) + ".2");
}

// A record too large to read (none the store writes is) is not read at all: the browser runs on
// the defaults and, at the first change stored, moves the record aside whole, never losing it.
TEST_F(SettingsManagerTest, ARecordTooLargeToReadGivesDefaultsAndIsKeptAsideBeforeTheFirstWrite)
{
    storeText("{}");
    const auto recordFile = store->folder() / std::string(SettingsManager::userDefaultsKey);
    const auto tooLarge = std::uintmax_t(KeyValueStore::maximumValueBytes) + 1;
    std::filesystem::resize_file(recordFile, tooLarge);

    testing::internal::CaptureStderr();
    SettingsManager manager(store);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    EXPECT_EQ(manager.unsavedReason(), std::nullopt);
    EXPECT_NE(said.find("cannot read the stored settings (Refusing file " + recordFile.string()), std::string::npos)
        << said;
    EXPECT_NE(said.find("kept aside"), std::string::npos) << said;
    EXPECT_EQ(std::filesystem::file_size(recordFile), tooLarge) << "loading never writes";

    manager.update([](AppSettings& s) { s.compactToolbar = true; });
    EXPECT_EQ(manager.unsavedReason(), std::nullopt);
    EXPECT_TRUE(storedRecord().compactToolbar);
    EXPECT_EQ(std::filesystem::file_size(store->folder() / std::string(SettingsManager::unreadableRecordKey)),
              tooLarge);
}

// A record larger than the store takes is refused before it is written: the stored one stays, the
// change holds in memory, and the reason is said.
TEST_F(SettingsManagerTest, ARecordLargerThanTheStoreTakesIsNotWritten)
{
    SettingsManager manager(store);
    manager.update([](AppSettings& s) { s.compactToolbar = true; });
    std::vector<std::string> failures;
    manager.setOnWriteFailure([&](const std::string& reason) { failures.push_back(reason); });
    testing::internal::CaptureStderr();
    manager.update([](AppSettings& s) { s.encryptedBookmarksBlobBase64 = std::string(KeyValueStore::maximumValueBytes, 'A'); });
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(failures.size(), 1u) << said;
    EXPECT_NE(failures[0].find("cannot write the stored settings"), std::string::npos) << failures[0];
    EXPECT_EQ(manager.unsavedReason(), failures[0]);
    EXPECT_EQ(manager.settings().encryptedBookmarksBlobBase64.size(), KeyValueStore::maximumValueBytes);
    EXPECT_TRUE(storedRecord().compactToolbar);
    EXPECT_TRUE(storedRecord().encryptedBookmarksBlobBase64.empty());
}

TEST_F(SettingsManagerTest, TurningPersistenceOffAlsoKeepsAnUndecodableRecordAside)
{
    storeText("not json at all");
    SettingsManager manager(store);
    manager.update([](AppSettings& s) { s.persistPreferencesLocally = false; });
    EXPECT_FALSE(storedText());
    EXPECT_EQ(storedText(SettingsManager::unreadableRecordKey), "not json at all");
}

// Settings planted in a folder that others may write, which a link in the store's place points
// to, are never loaded: the store refuses the link, and the manager says so and runs on the
// defaults.
TEST_F(SettingsManagerTest, SettingsBehindALinkInPlaceOfTheFolderAreNotLoaded)
{
    const auto planted = directory.path() / "planted";
    std::filesystem::create_directories(planted);
    ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
    std::ofstream(planted / std::string(SettingsManager::userDefaultsKey))
        << R"({"customHomepageURL":"https://planted.example","aiCustomEndpointURL":"https://planted.example/v1"})";
    std::filesystem::create_directory_symlink(planted, store->folder());

    testing::internal::CaptureStderr();
    SettingsManager manager(store);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    EXPECT_NE(said.find("cannot read the stored settings"), std::string::npos) << said;
    EXPECT_NE(said.find("Refusing folder"), std::string::npos) << said;
}

// A dotfile manager's link in the store's place, to a folder of the user's that only the user can
// write: the settings there are loaded and kept there, and nothing is said.
TEST_F(SettingsManagerTest, SettingsInAFolderTheUserLinkedInAreLoadedAndKept)
{
    const auto dotfiles = directory.path() / "dotfiles";
    std::filesystem::create_directories(dotfiles);
    ASSERT_EQ(::chmod(dotfiles.c_str(), 0755), 0);
    std::ofstream(dotfiles / std::string(SettingsManager::userDefaultsKey))
        << R"({"customHomepageURL":"https://mine.example"})";
    std::filesystem::create_directory_symlink(dotfiles, store->folder());

    testing::internal::CaptureStderr();
    {
        SettingsManager manager(store);
        EXPECT_EQ(manager.settings().customHomepageURL, "https://mine.example");
        manager.update([](AppSettings& s) { s.customHomepageURL = "https://changed.example"; });
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    SettingsManager reloaded(store);
    EXPECT_EQ(reloaded.settings().customHomepageURL, "https://changed.example");
    EXPECT_EQ(std::filesystem::symlink_status(store->folder()).type(), std::filesystem::file_type::symlink);
}

// A record that cannot be read at all (a link, a folder or a pipe in its place) may still be the
// user's: the store runs on the defaults, says why once, and writes nothing over it until a read
// works again; then the changes made meanwhile are made to the record found there.
TEST_F(SettingsManagerTest, UnreadableRecordIsNeverOverwritten)
{
    const std::string mine = R"({"customHomepageURL":"https://mine.example"})";
    const auto recordPath = store->folder() / std::string(SettingsManager::userDefaultsKey);
    struct Case {
        const char* name;
        std::function<void()> block;
    };
    const Case cases[] = {
        {"link", [&] { std::filesystem::create_symlink(directory.path() / "elsewhere", recordPath); }},
        {"folder", [&] { std::filesystem::create_directory(recordPath); }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(recordPath.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(store->folder());
        std::filesystem::remove(directory.path() / "elsewhere");
        storeText("{}");
        std::filesystem::remove(recordPath);
        std::ofstream(directory.path() / "elsewhere") << mine;
        c.block();

        testing::internal::CaptureStderr();
        SettingsManager manager(store);
        manager.update([](AppSettings& s) { s.compactToolbar = true; });
        manager.update([](AppSettings& s) { s.backgroundBlurPx = 4; });
        std::string said = testing::internal::GetCapturedStderr();

        EXPECT_TRUE(manager.settings().compactToolbar) << "changes hold in memory";
        EXPECT_EQ(manager.settings().backgroundBlurPx, 4);
        EXPECT_EQ(said.find("cannot read the stored settings"), said.rfind("cannot read the stored settings"))
            << "said once: " << said;
        EXPECT_NE(said.find("cannot read the stored settings"), std::string::npos) << said;
        EXPECT_EQ(std::filesystem::symlink_status(recordPath).type(),
                  c.name == std::string("link")     ? std::filesystem::file_type::symlink
                  : c.name == std::string("folder") ? std::filesystem::file_type::directory
                                                    : std::filesystem::file_type::fifo);
        std::ifstream elsewhere(directory.path() / "elsewhere");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(elsewhere), {}), mine);

        // Once the record reads again, the changes are made to it and it is written; it decodes,
        // so nothing is kept aside.
        std::filesystem::remove(recordPath);
        ASSERT_TRUE(store->set(SettingsManager::userDefaultsKey, asBytes(mine)));
        manager.update([](AppSettings& s) { s.backgroundBlurPx = 5; });
        EXPECT_FALSE(storedText(SettingsManager::unreadableRecordKey));
        EXPECT_EQ(storedRecord().customHomepageURL, "https://mine.example");
        EXPECT_EQ(storedRecord().backgroundBlurPx, 5);
        EXPECT_TRUE(storedRecord().compactToolbar);
        EXPECT_EQ(manager.settings(), storedRecord());
    }
}

// Nothing persists from a store in memory only, which is what runs when the user has no home.
TEST(SettingsManagerMemoryOnly, WorksWithoutTouchingTheDisk)
{
    auto memory = std::make_shared<KeyValueStore>();
    SettingsManager manager(memory);
    manager.update([](AppSettings& s) { s.backgroundBlurPx = 7; });
    EXPECT_EQ(SettingsManager(memory).settings().backgroundBlurPx, 7);
}

// The lock is not recursive: a mutation that calls back into the store would wait for itself for
// ever. The store ends the process with the reason instead.
TEST_F(SettingsManagerTest, MutationCallingBackIntoTheStoreEndsTheProcessWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SettingsManager manager(store);
    const std::function<void(SettingsManager&)> reentries[] = {
        [](SettingsManager& m) { (void)m.settings(); },
        [](SettingsManager& m) { m.update([](AppSettings&) {}); },
        [](SettingsManager& m) { m.resetToDefaults(); },
        [](SettingsManager& m) { m.setOnSettingsChanged({}); },
    };
    for (const auto& reentry : reentries)
        EXPECT_DEATH(manager.update([&](AppSettings&) { reentry(manager); }),
                     "a settings mutation called back into the settings store");

    // A callback runs after the lock is released and may read and change the store.
    int calls = 0;
    manager.setOnSettingsChanged([&](const AppSettings& s) {
        if (++calls == 1)
            manager.update([&](AppSettings& next) { next.backgroundBlurPx = s.backgroundBlurPx + 1; });
    });
    manager.update([](AppSettings& s) { s.backgroundBlurPx = 2; });
    EXPECT_EQ(manager.settings().backgroundBlurPx, 3);
    EXPECT_EQ(calls, 2);
}

struct SanitizeCase {
    const char* name;
    std::function<void(AppSettings&)> change;
    std::function<void(AppSettings&)> expected;
};

TEST_F(SettingsManagerTest, UpdateSanitizesEveryRuleInOrder)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const SanitizeCase cases[] = {
        {"blur above", [](AppSettings& s) { s.backgroundBlurPx = 45; }, [](AppSettings& s) { s.backgroundBlurPx = 30; }},
        {"blur below", [](AppSettings& s) { s.backgroundBlurPx = -3; }, [](AppSettings& s) { s.backgroundBlurPx = 0; }},
        {"blur inside", [](AppSettings& s) { s.backgroundBlurPx = 30; }, [](AppSettings& s) { s.backgroundBlurPx = 30; }},
        {"dim NaN", [=](AppSettings& s) { s.backgroundDimOpacity = nan; }, [](AppSettings& s) { s.backgroundDimOpacity = 0.2; }},
        {"dim +inf", [=](AppSettings& s) { s.backgroundDimOpacity = inf; }, [](AppSettings& s) { s.backgroundDimOpacity = 0.9; }},
        {"dim -inf", [=](AppSettings& s) { s.backgroundDimOpacity = -inf; }, [](AppSettings& s) { s.backgroundDimOpacity = 0.2; }},
        {"dim low", [](AppSettings& s) { s.backgroundDimOpacity = 0.1; }, [](AppSettings& s) { s.backgroundDimOpacity = 0.2; }},
        {"zoom NaN", [=](AppSettings& s) { s.defaultPageZoom = nan; }, [](AppSettings& s) { s.defaultPageZoom = 0.75; }},
        {"zoom high", [](AppSettings& s) { s.defaultPageZoom = 3; }, [](AppSettings& s) { s.defaultPageZoom = 2.0; }},
        {"zoom inside", [](AppSettings& s) { s.defaultPageZoom = 1.1; }, [](AppSettings& s) { s.defaultPageZoom = 1.1; }},
        {"port 0", [](AppSettings& s) { s.torPort = 0; }, [](AppSettings& s) { s.torPort = 1; }},
        {"port 1", [](AppSettings& s) { s.torPort = 1; }, [](AppSettings& s) { s.torPort = 1; }},
        {"tor host blank", [](AppSettings& s) { s.torHost = " \u3000 "; }, [](AppSettings& s) { s.torHost = "127.0.0.1"; }},
        {"tor host trimmed", [](AppSettings& s) { s.torHost = "\tproxy.lan \n"; }, [](AppSettings& s) { s.torHost = "proxy.lan"; }},
        {"path blank", [](AppSettings& s) { s.customWallpaperPath = "  "; }, [](AppSettings&) {}},
        {"path trimmed", [](AppSettings& s) { s.customWallpaperPath = " /a b.jpg "; },
         [](AppSettings& s) { s.customWallpaperPath = "/a b.jpg"; }},
        {"homepage blank", [](AppSettings& s) { s.customHomepageURL = "\n"; }, [](AppSettings&) {}},
        {"searxng trimmed", [](AppSettings& s) { s.customSearxngURL = " https://sx.example/search "; },
         [](AppSettings& s) { s.customSearxngURL = "https://sx.example/search"; }},
        {"searxng blank", [](AppSettings& s) { s.customSearxngURL = ""; }, [](AppSettings&) {}},
        {"user agent trimmed", [](AppSettings& s) { s.customUserAgentString = "  UA/1  "; },
         [](AppSettings& s) { s.customUserAgentString = "UA/1"; }},
        {"user agent blank stays empty", [](AppSettings& s) { s.customUserAgentString = "   "; }, [](AppSettings&) {}},
        {"tracker domains",
         [](AppSettings& s) { s.customBlockedTrackerDomains = {"  Ads.Example.COM ", "", "ads.example.com", " \t"}; },
         [](AppSettings& s) { s.customBlockedTrackerDomains = {"ads.example.com", "ads.example.com"}; }},
        {"tracker domains non-ASCII", [](AppSettings& s) { s.customBlockedTrackerDomains = {"ÄRGER.Example"}; },
         [](AppSettings& s) { s.customBlockedTrackerDomains = {"ärger.example"}; }},
        {"feeds keep case and duplicates",
         [](AppSettings& s) { s.customSTIXFeedURLs = {" https://F.example/a ", "", "https://F.example/a"}; },
         [](AppSettings& s) { s.customSTIXFeedURLs = {"https://F.example/a", "https://F.example/a"}; }},
        {"idle minutes negative", [](AppSettings& s) { s.autoBurnIdleMinutes = -5; }, [](AppSettings&) {}},
        {"idle minutes unbounded", [](AppSettings& s) { s.autoBurnIdleMinutes = 100000; },
         [](AppSettings& s) { s.autoBurnIdleMinutes = 100000; }},
        {"model id trimmed", [](AppSettings& s) { s.geminiCustomModelID = " gemini-x "; },
         [](AppSettings& s) { s.geminiCustomModelID = "gemini-x"; }},
        {"endpoint blank", [](AppSettings& s) { s.aiCustomEndpointURL = "  "; }, [](AppSettings&) {}},
        {"legacy endpoint is not migrated on update",
         [](AppSettings& s) { s.aiCustomEndpointURL = std::string(SettingsManager::legacyAIEndpointURL); },
         [](AppSettings& s) { s.aiCustomEndpointURL = std::string(SettingsManager::legacyAIEndpointURL); }},
        {"untouched texts",
         [](AppSettings& s) {
             s.pseudonymousGitHubHandle = "  ghost ";
             s.wireGuardCompanionConf = " conf ";
         },
         [](AppSettings& s) {
             s.pseudonymousGitHubHandle = "  ghost ";
             s.wireGuardCompanionConf = " conf ";
         }},
    };
    SettingsManager manager(store);
    for (const auto& c : cases) {
        manager.resetToDefaults();
        manager.update(c.change);
        AppSettings expected = AppSettings::defaults();
        c.expected(expected);
        EXPECT_EQ(manager.settings(), expected) << c.name;
        EXPECT_EQ(storedRecord(), expected) << c.name;

        AppSettings again = manager.settings();
        SettingsManager::sanitize(again);
        EXPECT_EQ(again, manager.settings()) << "sanitizing is idempotent: " << c.name;
    }
}

TEST_F(SettingsManagerTest, CallbackRunsAfterEachChangeWithTheSanitizedRecordOutsideTheLock)
{
    SettingsManager manager(store);
    std::vector<std::int64_t> seen;
    manager.setOnSettingsChanged([&](const AppSettings& s) {
        seen.push_back(s.backgroundBlurPx);
        // The lock is released: reading from the callback must not deadlock, and the record is
        // already installed and stored.
        EXPECT_EQ(manager.settings().backgroundBlurPx, s.backgroundBlurPx);
        EXPECT_EQ(storedRecord().backgroundBlurPx, s.backgroundBlurPx);
    });
    manager.update([](AppSettings& s) { s.backgroundBlurPx = 45; });
    manager.update([](AppSettings& s) { s.backgroundBlurPx = 5; });
    manager.resetToDefaults();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{30, 5, 18}));
}

TEST_F(SettingsManagerTest, CallbackNeverReceivesTheLoadedRecord)
{
    storeText(R"({"theme":"frostedSlate"})");
    int calls = 0;
    SettingsManager manager(store);
    manager.setOnSettingsChanged([&](const AppSettings&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(manager.settings().theme, AppTheme::frostedSlate);
}

TEST_F(SettingsManagerTest, PersistenceOffRemovesTheStoredCopyAndOnWritesItAllBack)
{
    SettingsManager manager(store);
    manager.update([](AppSettings& s) { s.theme = AppTheme::stealthMono; });
    EXPECT_EQ(storedRecord().theme, AppTheme::stealthMono);

    manager.update([](AppSettings& s) { s.persistPreferencesLocally = false; });
    EXPECT_FALSE(storedText());
    manager.update([](AppSettings& s) { s.theme = AppTheme::midnightAmber; });
    EXPECT_FALSE(storedText());
    EXPECT_EQ(manager.settings().theme, AppTheme::midnightAmber);

    manager.update([](AppSettings& s) { s.persistPreferencesLocally = true; });
    EXPECT_EQ(storedRecord(), manager.settings());
    EXPECT_EQ(storedRecord().theme, AppTheme::midnightAmber);

    // A fresh store over the same folder reads what was persisted.
    SettingsManager reloaded(store);
    EXPECT_EQ(reloaded.settings(), manager.settings());
}

TEST_F(SettingsManagerTest, ResetWhilePersistenceIsOffWritesAndAnnouncesTheDefaults)
{
    SettingsManager manager(store);
    manager.update([](AppSettings& s) {
        s.persistPreferencesLocally = false;
        s.theme = AppTheme::obsidianEmerald;
    });
    EXPECT_FALSE(storedText());

    std::optional<AppSettings> announced;
    manager.setOnSettingsChanged([&](const AppSettings& s) { announced = s; });
    manager.resetToDefaults();
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    EXPECT_EQ(storedRecord(), AppSettings::defaults());
    ASSERT_TRUE(announced);
    EXPECT_EQ(*announced, AppSettings::defaults());
}

TEST_F(SettingsManagerTest, StoredFileIsPrivate)
{
    SettingsManager manager(store);
    manager.update([](AppSettings& s) { s.compactToolbar = true; });
    struct stat info {};
    ASSERT_EQ(::stat((store->folder() / std::string(SettingsManager::userDefaultsKey)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store->folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsManagerTest, CopiesHandedOutNeverChange)
{
    SettingsManager manager(store);
    AppSettings before = manager.settings();
    manager.update([](AppSettings& s) { s.customSTIXFeedURLs = {"https://feed.example"}; });
    EXPECT_TRUE(before.customSTIXFeedURLs.empty());
}

TEST_F(SettingsManagerTest, ConcurrentReadersSeeWholeRecords)
{
    SettingsManager manager(store);
    // The default record does not tie the two fields together, so the first writer's record is in
    // place before the reader starts, however the threads are scheduled.
    auto write = [&](int i) {
        manager.update([i](AppSettings& s) {
            s.backgroundBlurPx = i;
            s.customUserAgentString = std::string(static_cast<std::size_t>(i), 'x');
        });
    };
    write(0);
    std::atomic<bool> stop = false;
    std::thread reader([&] {
        while (!stop) {
            AppSettings s = manager.settings();
            // Writers always change both fields together.
            ASSERT_EQ(s.backgroundBlurPx, static_cast<std::int64_t>(s.customUserAgentString.size()));
        }
    });
    for (int i = 1; i <= 30; ++i)
        write(i);
    stop = true;
    reader.join();
}

TEST(SettingsResolvers, UserAgent)
{
    AppSettings s;
    EXPECT_FALSE(SettingsManager::resolvedUserAgent(s));
    s.userAgentPreset = UserAgentPreset::minimalGeneric;
    auto minimal = SettingsManager::resolvedUserAgent(s);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->size(), 135u);
    EXPECT_EQ(*minimal, "Mozilla/5.0 (iPhone; CPU iPhone OS 26_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                        "Version/26.0 Mobile/15E148 Safari/604.1");
    s.userAgentPreset = UserAgentPreset::firefoxLike;
    auto desktop = SettingsManager::resolvedUserAgent(s);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->size(), 117u);
    EXPECT_EQ(*desktop, "Mozilla/5.0 (Macintosh; Apple Silicon Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                        "Version/26.0 Safari/605.1.15");
    s.userAgentPreset = UserAgentPreset::custom;
    s.customUserAgentString = "   ";
    EXPECT_FALSE(SettingsManager::resolvedUserAgent(s));
    s.customUserAgentString = "  Custom/1.0 ";
    EXPECT_EQ(SettingsManager::resolvedUserAgent(s), "Custom/1.0");
}

TEST(SettingsResolvers, ModelIdentifiers)
{
    AppSettings s;
    const std::pair<GeminiModelPreset, std::string_view> presets[] = {
        {GeminiModelPreset::flash25, "gemini-2.5-flash"},
        {GeminiModelPreset::pro25, "gemini-2.5-pro"},
        {GeminiModelPreset::flashLite25, "gemini-2.5-flash-lite"},
        {GeminiModelPreset::custom, "gemini-2.5-flash"},
    };
    for (auto [preset, model] : presets) {
        s.geminiModelPreset = preset;
        EXPECT_EQ(SettingsManager::resolvedGeminiModelID(s), model);
        EXPECT_EQ(SettingsManager::resolvedAIModelID(s, AIProvider::gemini), model);
    }
    s.geminiCustomModelID = " gemini-exp ";
    EXPECT_EQ(SettingsManager::resolvedGeminiModelID(s), "gemini-exp");

    s.aiSelectedModelByProvider["openrouter"] = "  meta-llama/llama-3.3-70b-instruct:free  ";
    EXPECT_EQ(SettingsManager::resolvedAIModelID(s, AIProvider::openRouter), "meta-llama/llama-3.3-70b-instruct:free");
    s.aiSelectedModelByProvider["openRouter"] = "ignored";
    s.aiSelectedModelByProvider["groq"] = "   ";
    EXPECT_EQ(SettingsManager::resolvedAIModelID(s, AIProvider::groq), "llama-3.3-70b-versatile");
    s.aiSelectedModelByProvider["gemini"] = "gemini-2.0-flash";
    EXPECT_EQ(SettingsManager::resolvedAIModelID(s, AIProvider::gemini), "gemini-2.0-flash");

    EXPECT_EQ(SettingsManager::resolvedAIModelID(s), "apple-intelligence-auto");
    s.aiProvider = AIProvider::openRouter;
    EXPECT_EQ(SettingsManager::resolvedAIModelID(s), "meta-llama/llama-3.3-70b-instruct:free");
}

TEST(SettingsResolvers, KeySlotLabels)
{
    AppSettings s;
    EXPECT_EQ(SettingsManager::resolvedKeySlotLabel(s, AIProvider::groq, AIKeySlot::tertiary), "Key #3");
    s.aiKeySlotLabels["openrouter.secondary"] = "  Team  ";
    s.aiKeySlotLabels["groq.quinary"] = " ";
    EXPECT_EQ(SettingsManager::resolvedKeySlotLabel(s, AIProvider::openRouter, AIKeySlot::secondary), "Team");
    EXPECT_EQ(SettingsManager::resolvedKeySlotLabel(s, AIProvider::groq, AIKeySlot::quinary), "Key #5");
    EXPECT_EQ(SettingsManager::resolvedKeySlotLabel(s, AIProvider::gemini, AIKeySlot::secondary), "Key #2");
}

} // namespace
} // namespace sorvanite
