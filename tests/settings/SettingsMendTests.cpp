#include "settings/SettingsEdit.h"
#include "settings/SettingsManager.h"
#include "support/CapturedStandardError.h"
#include "support/FileInspection.h"
#include "support/TemporaryDirectory.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanite {
namespace {

// The user's own record, with fields the defaults do not have.
constexpr std::string_view usersRecord =
    R"({"theme":"midnightAmber","customHomepageURL":"https://mine.example","torPort":9150,)"
    R"("backgroundStyle":"customImage","customWallpaperPath":"/home/me/wall.png",)"
    R"("zaraderUzazirProfileJSON":"{\"name\":\"home relay\"}",)"
    R"("customBlockedTrackerDomains":["ads.mine.example","track.mine.example"],)"
    R"("aiKeySlotLabels":{"groq.primary":"Work"}})";

AppSettings usersSettings()
{
    auto decoded = AppSettings::decode(usersRecord);
    EXPECT_TRUE(decoded);
    return decoded.value_or(AppSettings::defaults());
}

std::string contentsOf(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeRecord(const std::filesystem::path& folder, std::string_view text, mode_t mode = 0600)
{
    const auto file = folder / std::string(SettingsManager::userDefaultsKey);
    std::ofstream(file) << text;
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

void makeFolder(const std::filesystem::path& folder, mode_t mode)
{
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The store's folder is config/sorvanite; the user keeps the record in dotfiles/sorvanite (or in
// the store's folder itself) and mends what the store refused while the browser runs.
class SettingsMendTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    const std::filesystem::path storeFolder = directory.path() / "config" / "sorvanite";
    const std::filesystem::path usersFolder = directory.path() / "dotfiles" / "sorvanite";
    std::shared_ptr<KeyValueStore> store = std::make_shared<KeyValueStore>(storeFolder);

    std::vector<std::string> failures;
    std::vector<AppSettings> announced;

    void SetUp() override { std::filesystem::create_directories(storeFolder.parent_path()); }

    void linkStoreFolderTo(const std::filesystem::path& target)
    {
        std::filesystem::remove(storeFolder);
        std::filesystem::create_directory_symlink(target, storeFolder);
    }

    // The user's record in a folder its group may write, which the store's folder links to: the
    // store refuses it. The record's file.
    std::filesystem::path refuseTheUsersRecord()
    {
        makeFolder(usersFolder, 0770);
        writeRecord(usersFolder, usersRecord);
        linkStoreFolderTo(usersFolder);
        return usersFolder / std::string(SettingsManager::userDefaultsKey);
    }

    void follow(SettingsManager& manager)
    {
        manager.setOnWriteFailure([this](const std::string& reason) { failures.push_back(reason); });
        manager.setOnSettingsChanged([this](const AppSettings& settings) { announced.push_back(settings); });
    }

    // The record as a fresh store reads it.
    std::optional<AppSettings> storedRecord() const
    {
        auto data = KeyValueStore(storeFolder).data(SettingsManager::userDefaultsKey);
        if (!data || !data->has_value())
            return std::nullopt;
        auto decoded = AppSettings::decode(asText(**data));
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
};

// The settings screen, opened while the store ran on the defaults, commits what the user changed
// on it: one switch and one added tracker domain.
void commitFromTheScreen(SettingsManager& manager)
{
    const AppSettings shown = manager.settings();
    AppSettings draft = shown;
    draft.compactToolbar = true;
    draft.customBlockedTrackerDomains.push_back("New.Example");
    const SettingsEdit edit = SettingsEdit::between(shown, draft);
    manager.update([&](AppSettings& record) { record = edit.appliedTo(record, draft); });
}

// Changes that set what the defaults hold already: a burn resets the wallpaper, the tunnel screen
// forgets the profile.
void resetWallpaperAndForgetProfile(SettingsManager& manager)
{
    manager.update([](AppSettings& record) {
        record.customWallpaperPath = std::nullopt;
        if (record.backgroundStyle == BackgroundStyle::customImage)
            record.backgroundStyle = BackgroundStyle::quantumWallpaper;
    });
    manager.update([](AppSettings& record) { record.zaraderUzazirProfileJSON.clear(); });
}

// What the store refuses at the start, mended while the browser runs: the changes made meanwhile
// are made to the user's record, which keeps every field of its own; nothing is moved aside, and
// the change that could not be stored was said once.
TEST_F(SettingsMendTest, AMendedFolderKeepsTheUsersRecordAndTheChangesMadeMeanwhile)
{
    const bool mayGiveAway = ::geteuid() == 0;
    struct Case {
        const char* name;
        // Lays the user's record out so that it is refused; false when this user cannot.
        std::function<bool()> make;
        std::function<void()> mend;
        // In the refusal.
        const char* why;
        // The folder the record is in.
        std::filesystem::path recordFolder;
        mode_t recordMode = 0600;
        // What the refusal says is accepted instead.
        std::string_view accepted = KeyValueStore::acceptedFolderText;
    };
    const auto secondLink = directory.path() / "second-link";
    const auto shared = directory.path() / "shared";
    // The user's folder, of `mode`, in the store folder's place, or linked there.
    auto folderOfMode = [&](mode_t mode, bool linked) {
        return [this, mode, linked] {
            makeFolder(linked ? usersFolder : storeFolder, mode);
            if (linked)
                linkStoreFolderTo(usersFolder);
            return true;
        };
    };
    auto modeSetTo = [](const std::filesystem::path& folder, mode_t mode) {
        return [folder, mode] { ASSERT_EQ(::chmod(folder.c_str(), mode), 0); };
    };
    const Case cases[] = {
        {"a folder its group may write, through a link", folderOfMode(0770, true), modeSetTo(usersFolder, 0700),
         "to a folder that other users may write", usersFolder},
        {"a folder anyone may write, through a link", folderOfMode(0777, true), modeSetTo(usersFolder, 0755),
         "to a folder that other users may write", usersFolder},
        {"a folder its group may write", folderOfMode(0770, false), modeSetTo(storeFolder, 0700),
         "it is a folder that other users may write", storeFolder},
        {"a folder anyone may write", folderOfMode(0777, false), modeSetTo(storeFolder, 0755),
         "it is a folder that other users may write", storeFolder},
        {"a link to a link",
         [&] {
             makeFolder(usersFolder, 0700);
             std::filesystem::create_directory_symlink(usersFolder, secondLink);
             linkStoreFolderTo(secondLink);
             return true;
         },
         [&] { linkStoreFolderTo(usersFolder); }, "through another link", usersFolder},
        {"a folder inside one that others may change",
         [&] {
             makeFolder(shared, 0777);
             makeFolder(shared / "sorvanite", 0700);
             linkStoreFolderTo(shared / "sorvanite");
             return true;
         },
         modeSetTo(shared, 0755), "through a folder that other users may change", shared / "sorvanite"},
        {"another user's folder, through a link",
         [&] { return folderOfMode(0700, true)() && mayGiveAway && ::chown(usersFolder.c_str(), 65534, 65534) == 0; },
         [&] { ASSERT_EQ(::chown(usersFolder.c_str(), ::geteuid(), ::getegid()), 0); }, "of user 65534",
         usersFolder},
        {"a record its group may write, in the store's own folder", folderOfMode(0700, false),
         modeSetTo(storeFolder / std::string(SettingsManager::userDefaultsKey), 0600), "other users may write it",
         storeFolder, 0660, "no one else may write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(storeFolder);
        for (const auto& made : {usersFolder.parent_path(), secondLink, shared}) {
            std::error_code ignored;
            ::chmod(made.c_str(), 0700);
            std::filesystem::remove_all(made, ignored);
        }
        failures.clear();
        announced.clear();
        if (!c.make()) {
            ASSERT_FALSE(mayGiveAway) << "only root may give files away";
            continue;
        }
        writeRecord(c.recordFolder, usersRecord, c.recordMode);
        const auto recordFile = c.recordFolder / std::string(SettingsManager::userDefaultsKey);

        test::CapturedStandardError captured;
        {
            SettingsManager manager(store);
            follow(manager);
            EXPECT_EQ(manager.settings(), AppSettings::defaults()) << "the refused record is not loaded";

            commitFromTheScreen(manager);
            ASSERT_EQ(failures.size(), 1u) << "the change that could not be stored is said";
            EXPECT_NE(failures[0].find("cannot read the stored settings"), std::string::npos) << failures[0];
            EXPECT_NE(failures[0].find(c.why), std::string::npos) << failures[0];
            EXPECT_EQ(manager.unsavedReason(), failures[0]);
            EXPECT_TRUE(manager.settings().compactToolbar) << "the change holds in memory";
            resetWallpaperAndForgetProfile(manager);
            manager.update([](AppSettings& s) { s.customHomepageURL = "https://mine.example/n"; });
            EXPECT_EQ(failures.size(), 1u) << "a reason is said once, not at every keystroke";
            EXPECT_EQ(manager.unsavedReason(), failures[0]) << "and holds while changes are not stored";
            EXPECT_EQ(contentsOf(recordFile), usersRecord) << "nothing is written over the user's record";
            EXPECT_EQ(test::namesIn(c.recordFolder), std::vector<std::string>{std::string(SettingsManager::userDefaultsKey)});

            c.mend();
            manager.update([](AppSettings& s) { s.backgroundBlurPx = 4; });

            AppSettings expected = usersSettings();
            expected.compactToolbar = true;
            expected.customBlockedTrackerDomains.push_back("new.example");
            expected.customWallpaperPath.reset();
            expected.backgroundStyle = BackgroundStyle::quantumWallpaper;
            expected.zaraderUzazirProfileJSON.clear();
            expected.customHomepageURL = "https://mine.example/n";
            expected.backgroundBlurPx = 4;
            EXPECT_EQ(failures.size(), 1u);
            EXPECT_EQ(manager.unsavedReason(), std::nullopt);
            EXPECT_EQ(manager.settings(), expected);
            ASSERT_FALSE(announced.empty());
            EXPECT_EQ(announced.back(), expected) << "the browser applies the user's record";
            EXPECT_EQ(storedRecord(), expected);
            EXPECT_EQ(test::namesIn(c.recordFolder), std::vector<std::string>{std::string(SettingsManager::userDefaultsKey)})
                << "nothing is moved aside";
            EXPECT_EQ(test::modeOf(recordFile), 0600);

            // A later change is stored as usual.
            manager.update([](AppSettings& s) { s.torPort = 9151; });
            expected.torPort = 9151;
            EXPECT_EQ(storedRecord(), expected);
        }
        std::string said = captured.taken();
        EXPECT_EQ(occurrences(said, "cannot read the stored settings"), 1u) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_NE(said.find(c.accepted), std::string::npos) << "the refusal says what is accepted: " << said;
        EXPECT_NE(said.find("the settings are stored again"), std::string::npos) << said;
        EXPECT_EQ(occurrences(said, "\n"), 2u) << "one line each: " << said;
    }
}

// A linked folder that others may write after the start refuses every write: the reason is said
// once, the changes are held in memory, the file keeps what it had, and once the folder is mended
// the next change stores them all. A refusal after that is said again.
TEST_F(SettingsMendTest, AFolderRefusedAfterTheStartSaysWhyOnceAndStoresTheChangesOnceMended)
{
    makeFolder(usersFolder, 0700);
    writeRecord(usersFolder, usersRecord);
    linkStoreFolderTo(usersFolder);
    const auto recordFile = usersFolder / std::string(SettingsManager::userDefaultsKey);

    test::CapturedStandardError captured;
    SettingsManager manager(store);
    follow(manager);
    EXPECT_EQ(manager.settings(), usersSettings());

    ASSERT_EQ(::chmod(usersFolder.c_str(), 0770), 0);
    manager.update([](AppSettings& s) { s.compactToolbar = true; });
    manager.update([](AppSettings& s) { s.backgroundBlurPx = 4; });
    ASSERT_EQ(failures.size(), 1u) << "the reason is said once while it lasts";
    EXPECT_NE(failures[0].find("cannot write the stored settings"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("to a folder that other users may write"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find(KeyValueStore::acceptedFolderText), std::string::npos) << failures[0];
    EXPECT_EQ(manager.unsavedReason(), failures[0]);
    EXPECT_EQ(contentsOf(recordFile), usersRecord);

    ASSERT_EQ(::chmod(usersFolder.c_str(), 0700), 0);
    manager.update([](AppSettings& s) { s.torPort = 9151; });
    std::string said = captured.taken();

    AppSettings expected = usersSettings();
    expected.compactToolbar = true;
    expected.backgroundBlurPx = 4;
    expected.torPort = 9151;
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(manager.unsavedReason(), std::nullopt);
    EXPECT_EQ(storedRecord(), expected);
    EXPECT_EQ(SettingsManager(store).settings(), expected) << "the next launch has every change";
    EXPECT_EQ(occurrences(said, "cannot write the stored settings"), 1u) << "said once while it lasts: " << said;
    EXPECT_NE(said.find("the settings are stored again"), std::string::npos) << said;

    ASSERT_EQ(::chmod(usersFolder.c_str(), 0770), 0);
    manager.update([](AppSettings& s) { s.torPort = 9152; });
    EXPECT_EQ(failures.size(), 2u) << "after a stored change, the reason is said again";
    EXPECT_EQ(failures.back(), failures.front());
}

// A record that does not decode or is too large to read, found when the folder reads again, is
// kept aside as one found at the start is; the record the store ran on, with the changes, is
// written in its place.
TEST_F(SettingsMendTest, AnUnreadableRecordFoundOnceTheFolderIsMendedIsKeptAside)
{
    const std::uintmax_t tooLarge = std::uintmax_t(KeyValueStore::maximumValueBytes) + 1;
    for (std::uintmax_t size : {std::uintmax_t(0), tooLarge}) {
        SCOPED_TRACE(size == 0 ? "bytes that do not decode" : "a record too large to read");
        std::filesystem::remove_all(usersFolder);
        makeFolder(usersFolder, 0770);
        writeRecord(usersFolder, "not json at all");
        const auto recordFile = usersFolder / std::string(SettingsManager::userDefaultsKey);
        if (size != 0)
            std::filesystem::resize_file(recordFile, size);
        linkStoreFolderTo(usersFolder);
        failures.clear();

        test::CapturedStandardError captured;
        SettingsManager manager(store);
        follow(manager);
        manager.update([](AppSettings& s) { s.compactToolbar = true; });
        ASSERT_EQ(::chmod(usersFolder.c_str(), 0700), 0);
        manager.update([](AppSettings& s) { s.backgroundBlurPx = 4; });

        AppSettings expected = AppSettings::defaults();
        expected.compactToolbar = true;
        expected.backgroundBlurPx = 4;
        EXPECT_EQ(storedRecord(), expected);
        const auto keptAside = usersFolder / std::string(SettingsManager::unreadableRecordKey);
        if (size == 0) {
            EXPECT_EQ(contentsOf(keptAside), "not json at all");
        } else {
            EXPECT_EQ(std::filesystem::file_size(keptAside), tooLarge);
        }
        EXPECT_EQ(failures.size(), 1u);
    }
}

// A reset while the record is refused is the user's word on every field: once the record reads,
// it is the defaults with the later changes that are stored.
TEST_F(SettingsMendTest, AResetWhileRefusedResetsTheRecordOnceItReads)
{
    refuseTheUsersRecord();

    test::CapturedStandardError captured;
    SettingsManager manager(store);
    follow(manager);
    manager.update([](AppSettings& s) { s.compactToolbar = true; });
    manager.resetToDefaults();
    manager.update([](AppSettings& s) { s.backgroundBlurPx = 4; });
    ASSERT_EQ(::chmod(usersFolder.c_str(), 0700), 0);
    manager.update([](AppSettings& s) { s.torPort = 9151; });

    AppSettings expected = AppSettings::defaults();
    expected.backgroundBlurPx = 4;
    expected.torPort = 9151;
    EXPECT_EQ(storedRecord(), expected);
    EXPECT_EQ(failures.size(), 1u) << "one reason, said once";
}

// A change that sets a choice from the value it finds is made to the user's record as to that
// value: a burn resets the style only from a custom image, a tunnel start promotes the stored mode.
TEST_F(SettingsMendTest, AChangeThatDependsOnTheValueItFindsIsMadeToTheStoredValue)
{
    makeFolder(usersFolder, 0770);
    writeRecord(usersFolder, R"({"backgroundStyle":"solidObsidian","customWallpaperPath":"/home/me/wall.png",)"
                             R"("quantumVPNMode":"wireGuardRosenpass"})");
    linkStoreFolderTo(usersFolder);

    test::CapturedStandardError captured;
    SettingsManager manager(store);
    resetWallpaperAndForgetProfile(manager);
    manager.update([](AppSettings& s) {
        if (s.quantumVPNMode == QuantumVPNMode::off)
            s.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel;
        else if (s.quantumVPNMode == QuantumVPNMode::wireGuardRosenpass)
            s.quantumVPNMode = QuantumVPNMode::dualHybrid;
    });
    EXPECT_EQ(manager.settings().quantumVPNMode, QuantumVPNMode::quantumBrowserTunnel) << "promoted from the default";
    ASSERT_EQ(::chmod(usersFolder.c_str(), 0700), 0);
    manager.update([](AppSettings& s) { s.compactToolbar = true; });

    AppSettings expected = AppSettings::defaults();
    expected.backgroundStyle = BackgroundStyle::solidObsidian;
    expected.quantumVPNMode = QuantumVPNMode::dualHybrid;
    expected.compactToolbar = true;
    EXPECT_EQ(manager.settings(), expected);
    EXPECT_EQ(storedRecord(), expected);
}

// The changes held while the record was refused are stored by the store's own try, as the
// browser makes it when it ends, once the refusal is mended; not before, and said no more.
TEST_F(SettingsMendTest, TheChangesHeldAreStoredWhenTheStoreTriesAgainAfterTheMend)
{
    const auto recordFile = refuseTheUsersRecord();

    test::CapturedStandardError captured;
    SettingsManager manager(store);
    follow(manager);
    manager.storePendingChanges();
    EXPECT_TRUE(failures.empty()) << "nothing changed, nothing to say";
    manager.update([](AppSettings& s) { s.compactToolbar = true; });
    ASSERT_EQ(failures.size(), 1u);
    announced.clear();

    manager.storePendingChanges();
    EXPECT_EQ(failures.size(), 1u) << "the reason is said once";
    EXPECT_TRUE(announced.empty()) << "the record in memory is unchanged";
    EXPECT_EQ(contentsOf(recordFile), usersRecord);

    ASSERT_EQ(::chmod(usersFolder.c_str(), 0700), 0);
    manager.storePendingChanges();
    AppSettings expected = usersSettings();
    expected.compactToolbar = true;
    EXPECT_EQ(storedRecord(), expected);
    EXPECT_EQ(manager.settings(), expected);
    EXPECT_EQ(manager.unsavedReason(), std::nullopt);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.back(), expected) << "the browser applies the user's record";

    // Nothing is held now: another try writes nothing.
    std::filesystem::remove(recordFile);
    manager.storePendingChanges();
    EXPECT_FALSE(std::filesystem::exists(recordFile));
    EXPECT_EQ(failures.size(), 1u);
}

// With no change held, the store's try after the mend only reads the record again: the browser
// runs on the user's record, the refusal is no longer said, and the file is left as it is.
TEST_F(SettingsMendTest, ATryAfterTheMendWithNoChangeHeldReadsTheRecordAndWritesNothing)
{
    const auto recordFile = refuseTheUsersRecord();

    test::CapturedStandardError captured;
    SettingsManager manager(store);
    follow(manager);
    ASSERT_EQ(::chmod(usersFolder.c_str(), 0700), 0);
    const auto before = std::filesystem::last_write_time(recordFile);
    manager.storePendingChanges();
    EXPECT_EQ(manager.settings(), usersSettings());
    EXPECT_EQ(manager.unsavedReason(), std::nullopt);
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.back(), usersSettings());
    EXPECT_EQ(contentsOf(recordFile), usersRecord);
    EXPECT_EQ(std::filesystem::last_write_time(recordFile), before) << "nothing is written over the user's record";
}

// A reason met before anyone follows the store (a change at launch) is given to the write-failure
// callback at the next change that fails for it.
TEST_F(SettingsMendTest, AReasonMetBeforeTheCallbackIsSetIsSaidToIt)
{
    refuseTheUsersRecord();

    test::CapturedStandardError captured;
    SettingsManager manager(store);
    manager.update([](AppSettings& s) { s.compactToolbar = true; });
    follow(manager);
    manager.update([](AppSettings& s) { s.backgroundBlurPx = 4; });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(manager.unsavedReason(), failures[0]);
    manager.update([](AppSettings& s) { s.backgroundBlurPx = 5; });
    EXPECT_EQ(failures.size(), 1u) << "and then once only";
}

} // namespace
} // namespace sorvanite
