/*
 * Drives the settings screen's presenter through its public calls and compares three views of the
 * result: the presenter's working copy, its screen state and the record in the settings store. The
 * table tests need no presenter and check static labels, options and parsers. The others start
 * from a presenter that has already appeared, built on services from the shared fixture. Ordinary
 * changes reach the store before the call returns, so they are checked directly. The Tor test, the
 * owner check and the storing of a wallpaper finish on the main loop, so those tests wait for a
 * busy flag to drop before they look at the outcome.
 */
#include "SettingsScreenFixture.h"
#include "support/CapturedStandardError.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using P = SettingsScreenPresenter;

namespace {

// GoogleTest builds a new object for each test, so settings, announcements and folders do not
// carry over. The member order matters: `presenter` is initialized from `fixture`, and it is
// released first, while the fields that the service callbacks reach through the fixture's `this`
// still exist.
struct SettingsScreenPresenterTest : ::testing::Test {
    test::SettingsScreenFixture fixture;
    std::shared_ptr<SettingsScreenPresenter> presenter = fixture.makePresenter();

    // Returns a copy, so a record kept as `before` stays as it was while later calls change the
    // store.
    AppSettings stored() const { return fixture.settings->settings(); }
    // Looks through the current `presenter`, so it follows a test that replaces the presenter and
    // must not be called after `presenter.reset()`.
    const SettingsScreenState& screen() const { return presenter->state.get(); }

    // The stream is a temporary that is destroyed at the end of its statement, so the bytes are
    // flushed and the file is closed before the path is returned.
    std::filesystem::path writeFile(const std::string& name, const std::string& bytes)
    {
        auto path = fixture.directory.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Picks `file` as the wallpaper and waits until the presenter has stored it or given up.
    void pickWallpaper(const std::filesystem::path& file)
    {
        presenter->pickedWallpaper(file);
        // The flag has to be up as soon as the call returns. If it rose later, the wait below
        // would end at once and the caller would check a result that is not there yet.
        EXPECT_TRUE(screen().isStoringWallpaper);
        iterateUntil([&] { return !screen().isStoringWallpaper; });
    }
};

// Masks off the file type and keeps the permission, set-id and sticky bits: a regular file with
// `st_mode` 0100600 gives 0600. If `stat` fails, the expectation reports the path and the zeroed
// struct gives 0.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Reads through stream buffer iterators, which skip no whitespace, so the text is byte for byte
// what the file holds. A file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every switch of a section, flipped both ways: the working copy and the store follow at once,
// one announcement per change.
void expectTogglesCommit(SettingsScreenPresenterTest& test, std::span<const P::Toggle> toggles)
{
    for (const auto& toggle : toggles) {
        SCOPED_TRACE(std::string(toggle.label));
        // The starting value is read rather than assumed, so the same steps serve switches that
        // start on and switches that start off. The second `set` puts it back, which leaves the
        // record as it was for the next toggle.
        bool before = test.stored().*toggle.field;
        std::size_t announcements = test.fixture.announced.size();
        test.presenter->set(toggle.field, !before);
        EXPECT_EQ(test.presenter->draft().*toggle.field, !before);
        EXPECT_EQ(test.stored().*toggle.field, !before);
        test.presenter->set(toggle.field, before);
        EXPECT_EQ(test.stored().*toggle.field, before);
        // With 4 announcements before the toggle there must be 6 after it. A change stored
        // silently, or announced twice, breaks the sum.
        EXPECT_EQ(test.fixture.announced.size(), announcements + 2);
    }
}

// Every case of a picker is stored as chosen.
template<typename E>
void expectPickerCommits(SettingsScreenPresenterTest& test, const P::Picker<E>& picker)
{
    SCOPED_TRACE(std::string(picker.label));
    // Unlike the toggles, the picker is not put back: the last case stays in the store. Steps that
    // follow and depend on one choice have to set it themselves.
    for (E each : allCases<E>()) {
        test.presenter->set(picker.field, each);
        EXPECT_EQ(test.stored().*picker.field, each);
        EXPECT_EQ(test.presenter->draft().*picker.field, each);
    }
}

// Pins texts, values and order together, so adding, renaming or moving a header, zoom step or burn
// delay means changing these lists too.
TEST(SettingsScreenTablesTest, TheSectionsAndTheirControlsInOrder)
{
    EXPECT_EQ(P::sectionHeaders,
              (std::array<std::string_view, 6>{"Appearance & Start Page", "Anonymous Search",
                                               "Privacy, Tor/Orbot & Network", "Spyware & MVT Protection",
                                               "Vault, Burn & Zero-History Preferences", "AI Security Assistant"}));
    std::vector<std::string_view> zoomLabels;
    std::vector<double> zoomValues;
    for (const auto& option : P::zoomOptions) {
        zoomLabels.push_back(option.label);
        zoomValues.push_back(option.value);
    }
    EXPECT_EQ(zoomLabels, (std::vector<std::string_view>{"75%", "90%", "100%", "115%", "125%", "150%", "175%", "200%"}));
    EXPECT_EQ(zoomValues, (std::vector<double>{0.75, 0.9, 1.0, 1.15, 1.25, 1.5, 1.75, 2.0}));
    std::vector<std::pair<std::string_view, std::int64_t>> burn;
    for (const auto& option : P::autoBurnOptions)
        burn.emplace_back(option.label, option.value);
    EXPECT_EQ(burn, (std::vector<std::pair<std::string_view, std::int64_t>>{
                        {"Off", 0}, {"5 min", 5}, {"15 min", 15}, {"30 min", 30}, {"60 min", 60}}));
    // Rows count from zero: 1.15 comes after 0.75, 0.9 and 1.0, so it is row 3. A value between
    // two options, such as 1.1, selects no row instead of the nearest one.
    EXPECT_EQ(P::selectedRow(P::zoomOptions, 1.15), 3u);
    EXPECT_EQ(P::selectedRow(P::zoomOptions, 1.1), std::nullopt);
    EXPECT_EQ(P::selectedRow(P::autoBurnOptions, std::int64_t{7}), std::nullopt);
    EXPECT_EQ(P::burnToggles.back().field, &AppSettings::persistPreferencesLocally);
}

TEST(SettingsScreenTablesTest, TheSliderCaptions)
{
    struct Case {
        std::int64_t blur;
        const char* blurText;
    };
    for (auto [blur, text] : {Case{0, "Background Blur: 0 px"}, Case{18, "Background Blur: 18 px"},
                              Case{30, "Background Blur: 30 px"}})
        EXPECT_EQ(P::blurCaption(blur), text);
    struct DimCase {
        double opacity;
        const char* text;
    };
    // The share is shown as a rounded whole percentage: 0.555 is 55.5 percent and reads 56%, where
    // cutting off the fraction would read 55%.
    for (auto [opacity, text] :
         {DimCase{0.2, "Background Dimming: 20%"}, DimCase{0.5, "Background Dimming: 50%"},
          DimCase{0.9, "Background Dimming: 90%"}, DimCase{0.555, "Background Dimming: 56%"}})
        EXPECT_EQ(P::dimmingCaption(opacity), text);
}

// The whole text must be a number that fits 16 bits, apart from spaces around it: "90a" is
// refused, not read as 90, and 65536 is one too many. Zero does parse; the store is what turns it
// into 1, as the test of the Tor fields shows.
TEST(SettingsScreenTablesTest, ThePortField)
{
    EXPECT_EQ(P::parsePort("9050"), 9050);
    EXPECT_EQ(P::parsePort(" 0 "), 0);
    EXPECT_EQ(P::parsePort("65535"), 65535);
    EXPECT_EQ(P::parsePort("65536"), std::nullopt);
    EXPECT_EQ(P::parsePort("90a"), std::nullopt);
    EXPECT_EQ(P::parsePort("-1"), std::nullopt);
    EXPECT_EQ(P::parsePort(""), std::nullopt);
    EXPECT_TRUE(P::isReachableStatus("Reachable"));
    // "Unreachable" contains the word "reachable", so a loose search for that word would take a
    // failure for a success.
    EXPECT_FALSE(P::isReachableStatus("Unreachable"));
    EXPECT_FALSE(P::isReachableStatus("Not tested"));
}

// A created presenter holds the defaults until its first `onAppear`. The second `onAppear` leaves
// the copy alone, so the theme changed in between stays unseen until the next commit. That commit
// changes the logo switch only; writing the whole copy would put midnightAmber back over
// frostedSlate.
TEST_F(SettingsScreenPresenterTest, TheWorkingCopyIsReadFromTheStoreOncePerPresentation)
{
    fixture.settings->update([](AppSettings& record) { record.theme = AppTheme::midnightAmber; });
    auto fresh = SettingsScreenPresenter::create(fixture.services());
    EXPECT_EQ(fresh->draft(), AppSettings::defaults());
    fresh->onAppear();
    EXPECT_EQ(fresh->draft().theme, AppTheme::midnightAmber);
    fixture.settings->update([](AppSettings& record) { record.theme = AppTheme::frostedSlate; });
    fresh->onAppear();
    EXPECT_EQ(fresh->draft().theme, AppTheme::midnightAmber);
    // Its next commit writes only what the user changed on it, never the whole copy back; the
    // screen then shows the record as stored.
    fresh->set(&AppSettings::showStartPageLogo, false);
    EXPECT_EQ(stored().theme, AppTheme::frostedSlate);
    EXPECT_FALSE(stored().showStartPageLogo);
    EXPECT_EQ(fresh->draft(), stored());
}

TEST_F(SettingsScreenPresenterTest, AppearanceAndSearch)
{
    expectTogglesCommit(*this, P::appearanceToggles);
    expectTogglesCommit(*this, P::searchToggles);
    expectPickerCommits(*this, P::themePicker);
    expectPickerCommits(*this, P::backgroundStylePicker);
    expectPickerCommits(*this, P::homepagePicker);
    expectPickerCommits(*this, P::searchProviderPicker);
    for (const auto& option : P::zoomOptions) {
        presenter->set(&AppSettings::defaultPageZoom, option.value);
        EXPECT_EQ(stored().defaultPageZoom, option.value);
    }
    presenter->setBackgroundBlur(30);
    EXPECT_EQ(stored().backgroundBlurPx, 30);
    presenter->setBackgroundDimming(0.9);
    EXPECT_DOUBLE_EQ(stored().backgroundDimOpacity, 0.9);
    // Dimming snaps to a step: 0.52 is stored as 0.5, while 0.9 above already lies on one. The
    // comparison allows for the tiny rounding error that a computed step can carry.
    presenter->setBackgroundDimming(0.52);
    EXPECT_DOUBLE_EQ(stored().backgroundDimOpacity, 0.5);

    // An emptied address field stays empty in the copy while the store holds the default.
    presenter->set(&AppSettings::customHomepageURL, std::string());
    EXPECT_EQ(presenter->draft().customHomepageURL, "");
    EXPECT_EQ(stored().customHomepageURL, SettingsDefaults::homepageURL);
    // Spaces alone count as an empty address, so the store falls back to its default here as well.
    presenter->set(&AppSettings::customSearxngURL, std::string("  "));
    EXPECT_EQ(stored().customSearxngURL, SettingsDefaults::searxngURL);

    // Whether a field is shown depends only on the record passed in, so a changed local copy is
    // enough and neither the presenter nor the store is touched.
    AppSettings shown = presenter->draft();
    shown.homepageMode = HomepageMode::customURL;
    EXPECT_TRUE(P::homepageField.shown(shown));
    shown.homepageMode = HomepageMode::blank;
    EXPECT_FALSE(P::homepageField.shown(shown));
    shown.defaultSearchProvider = AnonymousSearchProvider::searxng;
    EXPECT_TRUE(P::searxngField.shown(shown));
}

TEST_F(SettingsScreenPresenterTest, PrivacyTorAndNetwork)
{
    expectTogglesCommit(*this, P::privacyToggles);
    expectPickerCommits(*this, P::userAgentPicker);
    presenter->set(&AppSettings::userAgentPreset, UserAgentPreset::custom);
    presenter->set(&AppSettings::customUserAgentString, std::string(" Agent/1 "));
    // The store trims the spaces around the agent text. The text also outlasts the switch to
    // another preset below, so it is still there when custom is chosen again.
    EXPECT_EQ(stored().customUserAgentString, "Agent/1");
    presenter->set(&AppSettings::userAgentPreset, UserAgentPreset::macosSafari);
    EXPECT_EQ(stored().customUserAgentString, "Agent/1");

    // The endpoint is committed when its editing ends, not on every keystroke.
    std::size_t announcements = fixture.announced.size();
    for (std::string typed : {"1", "10.", "10.0.0", "10.0.0.5"})
        presenter->editTorHost(typed);
    presenter->editTorPort("905");
    // The typed host and port live on the screen only until `endTorEditing`, which commits both.
    // Committing each keystroke would store hosts such as "10." on the way to the full address.
    EXPECT_EQ(fixture.announced.size(), announcements);
    EXPECT_EQ(stored().torHost, "127.0.0.1");
    presenter->set(&AppSettings::hardenFingerprintJS, false);
    EXPECT_EQ(stored().torHost, "127.0.0.1") << "a half-typed host travels with another change";
    presenter->endTorEditing();
    EXPECT_EQ(stored().torHost, "10.0.0.5");
    EXPECT_EQ(stored().torPort, 905);
    presenter->editTorPort("0");
    presenter->endTorEditing();
    // The copy keeps the 0 that was typed while the store raises it to 1, its lowest port. The two
    // differ on purpose, so the field does not change under the user.
    EXPECT_EQ(presenter->draft().torPort, 0);
    EXPECT_EQ(stored().torPort, 1);
    presenter->editTorPort("70000");
    presenter->endTorEditing();
    // 70000 is not a port, so ending the edit drops the text and shows the copy's last valid port
    // again, the 0 from the step before. The store keeps its 1.
    EXPECT_EQ(screen().torPortText, "0");
    EXPECT_EQ(stored().torPort, 1);
    presenter->editTorHost("");
    presenter->endTorEditing();
    EXPECT_EQ(presenter->draft().torHost, "");
    EXPECT_EQ(stored().torHost, "127.0.0.1");

    struct Case {
        const char* typed;
        std::optional<const char*> storedAs;
    };
    // The order of the cases matters. The first is cut to its host and lowercased, the second
    // loses its "*." and its final dot, and the third is then a duplicate of the first. The rest
    // are refused: a single label, a last label of digits, an empty label and a space.
    for (auto [typed, storedAs] : {Case{"https://Tracker.Example.COM/path?q=1", "tracker.example.com"},
                                   Case{"*.ads.example.net.", "ads.example.net"},
                                   Case{"TRACKER.example.com", std::nullopt},
                                   Case{"localhost", std::nullopt},
                                   Case{"example.123", std::nullopt},
                                   Case{"a..example.com", std::nullopt},
                                   Case{"bad domain.com", std::nullopt}}) {
        SCOPED_TRACE(typed);
        // Read again for each case, so the expected list grows with the domains that earlier cases
        // added.
        auto before = stored().customBlockedTrackerDomains;
        presenter->editNewTrackerDomain(typed);
        presenter->addTrackerDomain();
        // Validity is judged apart from `storedAs` because a duplicate adds nothing and is still
        // valid input: it clears the field without a note. Refused text stays in the field, where
        // it can be corrected.
        bool valid = std::string_view(typed) != "localhost" && std::string_view(typed) != "example.123"
            && std::string_view(typed) != "a..example.com" && std::string_view(typed) != "bad domain.com";
        if (storedAs) {
            before.push_back(*storedAs);
            EXPECT_EQ(stored().customBlockedTrackerDomains, before);
        } else {
            EXPECT_EQ(stored().customBlockedTrackerDomains, before);
        }
        if (valid) {
            EXPECT_EQ(screen().newTrackerDomain, "");
            EXPECT_EQ(screen().validationNote, std::nullopt);
        } else {
            EXPECT_EQ(screen().newTrackerDomain, typed);
            EXPECT_EQ(screen().validationNote, "Invalid domain name.");
        }
    }
    // Removal takes the stored form of the domain, not the address that was typed.
    presenter->removeTrackerDomain("tracker.example.com");
    EXPECT_EQ(stored().customBlockedTrackerDomains, (std::vector<std::string>{"ads.example.net"}));
}

TEST_F(SettingsScreenPresenterTest, TheTorTestReportsALoopbackListenerAndAClosedPort)
{
    // The listener must live until the first wait has ended, since it is what keeps the port open.
    test::LoopbackHttpServer listener;
    presenter->editTorHost("127.0.0.1");
    presenter->editTorPort(std::to_string(listener.port()));
    // The endpoint under test is the one typed on the screen. `endTorEditing` is not called, so
    // the host and port are tried without being committed.
    presenter->testTor();
    EXPECT_TRUE(screen().isTestingTor);
    iterateUntil([&] { return !screen().isTestingTor; });
    EXPECT_EQ(screen().torTestStatus, "Reachable");

    // Nothing is expected to listen on this port, so the connection fails. The host stays as typed
    // above.
    presenter->editTorPort(std::to_string(test::freeLoopbackPort()));
    presenter->testTor();
    iterateUntil([&] { return !screen().isTestingTor; });
    EXPECT_EQ(screen().torTestStatus, "Unreachable");
    EXPECT_EQ(stored().torHost, "127.0.0.1") << "the test changes no setting";
}

TEST_F(SettingsScreenPresenterTest, TheKillSwitchStopsTheTorTestOfAnythingButLoopback)
{
    // Setting the field after the presenter was made still works, because the `requestsBlocked`
    // callback reads it on each call.
    fixture.blocked = true;
    presenter->editTorHost("192.0.2.1");
    presenter->testTor();
    // The refusal comes within the call itself, with no wait. The count of zero shows that the
    // inspector was not asked, so no connection to the outside address was tried.
    EXPECT_FALSE(screen().isTestingTor);
    EXPECT_EQ(screen().torTestStatus, P::torTestBlockedText);
    EXPECT_EQ(fixture.torChecks, 0);

    presenter->editTorHost("localhost");
    presenter->editTorPort(std::to_string(test::freeLoopbackPort()));
    presenter->testTor();
    // A loopback host passes the switch by name too. The counter rises when the presenter asks the
    // inspector, before the result is known.
    EXPECT_EQ(fixture.torChecks, 1);
    iterateUntil([&] { return !screen().isTestingTor; });
    EXPECT_EQ(screen().torTestStatus, "Unreachable");
}

TEST_F(SettingsScreenPresenterTest, ATorResultAfterTheScreenClosedWritesNothing)
{
    presenter->editTorPort(std::to_string(test::freeLoopbackPort()));
    presenter->testTor();
    std::weak_ptr<SettingsScreenPresenter> gone = presenter;
    presenter.reset();
    // The pending check must not own the presenter. If its completion held a shared pointer, the
    // closed screen would live on until the answer came.
    EXPECT_TRUE(gone.expired());
    // The check still ends; its answer finds no screen.
    test::SettingsScreenFixture& services = fixture;
    // The second screen's check keeps the main loop turning, which gives the first answer a chance
    // to arrive. The wait uses the state of `other`, since `screen()` would go through the
    // presenter that was reset.
    auto other = services.makePresenter();
    other->editTorPort(std::to_string(test::freeLoopbackPort()));
    other->testTor();
    iterateUntil([&] { return !other->state.get().isTestingTor; });
}

TEST_F(SettingsScreenPresenterTest, SpywareFeedsAndTheVerifier)
{
    expectTogglesCommit(*this, P::spywareToggles);
    struct Case {
        const char* typed;
        bool accepted;
    };
    // Spaces and line breaks around the address are trimmed, and the scheme may be in capitals,
    // but the address is otherwise kept as typed. The third case equals the trimmed first one: it
    // is accepted and clears the field, yet is listed once. The second differs in case and gets
    // its own entry. Plain http and a missing scheme are refused and stay in the field.
    for (auto [typed, accepted] : {Case{"  https://feeds.example.org/a.json \n", true},
                                   Case{"HTTPS://feeds.example.org/A.json", true},
                                   Case{"https://feeds.example.org/a.json", true},
                                   Case{"http://feeds.example.org/b.json", false},
                                   Case{"feeds.example.org", false},
                                   Case{"", false}}) {
        SCOPED_TRACE(typed);
        presenter->editNewSTIXFeedURL(typed);
        presenter->addSTIXFeedURL();
        EXPECT_EQ(screen().newSTIXFeedURL, accepted ? "" : typed);
    }
    EXPECT_EQ(stored().customSTIXFeedURLs,
              (std::vector<std::string>{"https://feeds.example.org/a.json", "HTTPS://feeds.example.org/A.json"}));
    // Removal compares exactly, so the entry that differs only in case remains.
    presenter->removeSTIXFeedURL("https://feeds.example.org/a.json");
    EXPECT_EQ(stored().customSTIXFeedURLs, (std::vector<std::string>{"HTTPS://feeds.example.org/A.json"}));

    std::size_t announcements = fixture.announced.size();
    // Opening the verifier goes through the `showSheet` service and is no change of settings, so
    // nothing is announced.
    presenter->openSpywareVerifier();
    EXPECT_EQ(fixture.shownSheets, (std::vector<ActiveSheet::Kind>{ActiveSheet::Kind::spywareVerifier}));
    EXPECT_EQ(fixture.announced.size(), announcements);
}

TEST_F(SettingsScreenPresenterTest, VaultBurnAndTheReset)
{
    expectTogglesCommit(*this, P::burnToggles);
    for (const auto& option : P::autoBurnOptions) {
        presenter->set(&AppSettings::autoBurnIdleMinutes, option.value);
        EXPECT_EQ(stored().autoBurnIdleMinutes, option.value);
    }
    // Several fields are moved off their defaults first. The reset must still bring them back in
    // one commit, which is why a single announcement is expected.
    presenter->set(&AppSettings::customBlockedTrackerDomains, std::vector<std::string>{"x.example.com"});
    presenter->set(&AppSettings::persistPreferencesLocally, false);
    presenter->editNewSTIXFeedURL("typed");
    std::size_t announcements = fixture.announced.size();
    presenter->resetToDefaults();
    EXPECT_EQ(fixture.announced.size(), announcements + 1);
    EXPECT_EQ(presenter->draft(), AppSettings::defaults());
    EXPECT_EQ(stored(), AppSettings::defaults());
    // The text of an input that was not added is screen state, not part of the record, so the
    // reset leaves it.
    EXPECT_EQ(screen().newSTIXFeedURL, "typed") << "the inputs stay";
}

// The screen says while its changes are not stored; once the store reads the user's record again
// and makes the changes to it (at the screen's next change, or at one made elsewhere while the
// screen still shows the defaults), the screen shows that record, and its next change keeps it.
// What the user chose on the screen counts even where the defaults held it already.
TEST_F(SettingsScreenPresenterTest, TheScreenSaysWhileChangesAreNotStoredAndShowsTheRecordOnceItReads)
{
    for (bool mendSeenElsewhere : {false, true}) {
        SCOPED_TRACE(mendSeenElsewhere ? "mend seen by a change elsewhere" : "mend seen by the screen");
        const auto usersFolder = fixture.directory.path() / "dotfiles";
        const auto storeFolder = fixture.directory.path() / "sorvanite";
        // Both rounds use the same paths. `storeFolder` is a symbolic link from the second round
        // on, and `remove` takes away the link itself, not the folder it points to. On the first
        // round there is nothing to remove, which is no error.
        std::filesystem::remove(storeFolder);
        std::filesystem::remove_all(usersFolder);
        std::filesystem::create_directories(usersFolder);
        // Write access for the group is what makes the store refuse the folder here. The mode is
        // set with `chmod` because a mode given at creation would be cut by the process's umask.
        ASSERT_EQ(::chmod(usersFolder.c_str(), 0770), 0);
        const auto recordFile = usersFolder / std::string(SettingsManager::userDefaultsKey);
        std::ofstream(recordFile) << R"({"customHomepageURL":"https://mine.example","torPort":9150,)"
                                     R"("theme":"midnightAmber","hardenFingerprintJS":false})";
        // The record's own mode is 0600 from the start, so the folder's mode is the one thing that
        // changes between the unreadable and the readable phase.
        ASSERT_EQ(::chmod(recordFile.c_str(), 0600), 0);
        std::filesystem::create_directory_symlink(usersFolder, storeFolder);
        auto store = std::make_shared<KeyValueStore>(storeFolder);

        test::CapturedStandardError captured;
        auto services = fixture.services();
        auto manager = std::make_shared<SettingsManager>(store);
        // This presenter works on its own manager over the folder on disk. `stored()` and
        // `fixture.announced` belong to the fixture's manager and show nothing of it.
        services.settingsManager = manager;
        auto screenOnDisk = SettingsScreenPresenter::create(services);
        screenOnDisk->onAppear();
        const auto& shown = screenOnDisk->state.get();
        ASSERT_TRUE(shown.unsavedNote.has_value()) << "said from the start";
        EXPECT_TRUE(shown.unsavedNote->starts_with(std::string(P::unsavedNotePrefix) + "cannot read the stored settings"))
            << *shown.unsavedNote;

        screenOnDisk->set(&AppSettings::compactToolbar, true);
        // This sets the value the copy already shows, yet it has to be remembered as a choice.
        // Were it dropped as no change, the record's midnightAmber would win once the file can be
        // read.
        screenOnDisk->set(&AppSettings::theme, AppSettings::defaults().theme);
        EXPECT_TRUE(screenOnDisk->state.get().unsavedNote.has_value());
        EXPECT_EQ(screenOnDisk->draft().customHomepageURL, AppSettings::defaults().customHomepageURL);

        // Taking the group's access away makes the record readable; nothing tells the presenter,
        // which finds out through its next commit.
        ASSERT_EQ(::chmod(usersFolder.c_str(), 0700), 0);
        if (mendSeenElsewhere) {
            // The manager picks up the user's record during this change. The presenter's copy does
            // not follow by itself and keeps the default homepage until its own next commit.
            manager->update([](AppSettings& s) { s.quantumVPNKillSwitch = true; });
            EXPECT_EQ(screenOnDisk->draft().customHomepageURL, AppSettings::defaults().customHomepageURL)
                << "the screen still shows the copy it made";
        }
        // This commit joins both sides: homepage and port 9150 come from the user's record, the
        // compact toolbar from the change made while nothing could be stored, and the logo switch
        // from this call.
        screenOnDisk->set(&AppSettings::showStartPageLogo, false);
        EXPECT_EQ(screenOnDisk->state.get().unsavedNote, std::nullopt);
        EXPECT_EQ(screenOnDisk->draft().customHomepageURL, "https://mine.example");
        EXPECT_EQ(screenOnDisk->draft().torPort, 9150);
        EXPECT_TRUE(screenOnDisk->draft().compactToolbar);
        EXPECT_FALSE(screenOnDisk->draft().showStartPageLogo);

        screenOnDisk->set(&AppSettings::backgroundBlurPx, std::int64_t(4));
        // A new manager over the same store reads the record afresh, so these checks do not rest
        // on what the first manager holds in memory.
        AppSettings reloaded = SettingsManager(store).settings();
        EXPECT_EQ(reloaded.customHomepageURL, "https://mine.example");
        EXPECT_EQ(reloaded.torPort, 9150);
        EXPECT_FALSE(reloaded.hardenFingerprintJS);
        EXPECT_EQ(reloaded.theme, AppSettings::defaults().theme) << "chosen on the screen";
        EXPECT_TRUE(reloaded.compactToolbar);
        EXPECT_FALSE(reloaded.showStartPageLogo);
        EXPECT_EQ(reloaded.backgroundBlurPx, 4);
        // The kill switch is on only in the round where the change elsewhere set it, and that
        // change must survive the screen's later commits.
        EXPECT_EQ(reloaded.quantumVPNKillSwitch, mendSeenElsewhere);
        EXPECT_EQ(screenOnDisk->draft(), reloaded) << "the screen shows the stored record";
    }
}

TEST_F(SettingsScreenPresenterTest, SwitchingTheVaultGateOffNeedsTheOwner)
{
    ASSERT_TRUE(stored().requireTouchIDForVault);
    presenter->setRequireOwnerCheckForVault(false);
    // Switching the gate off only starts a check. Until the answer arrives, the stored setting
    // stays on, so a cancelled or failed check needs no undoing.
    EXPECT_TRUE(screen().isCheckingOwner);
    EXPECT_TRUE(stored().requireTouchIDForVault);
    ASSERT_TRUE(fixture.authenticator->answer({false, std::nullopt}));
    iterateUntil([&] { return !screen().isCheckingOwner; });
    EXPECT_TRUE(stored().requireTouchIDForVault);
    EXPECT_TRUE(presenter->draft().requireTouchIDForVault);
    // A refusal without a reason is reported as a cancellation by the user.
    EXPECT_EQ(screen().vaultGateNote, "Authentication failed: User cancelled authentication.");

    presenter->setRequireOwnerCheckForVault(false);
    ASSERT_TRUE(fixture.authenticator->answer({false, std::string("Wrong password")}));
    iterateUntil([&] { return !screen().isCheckingOwner; });
    EXPECT_TRUE(stored().requireTouchIDForVault);

    presenter->setRequireOwnerCheckForVault(false);
    ASSERT_TRUE(fixture.authenticator->answer({true, std::nullopt}));
    iterateUntil([&] { return !screen().isCheckingOwner; });
    EXPECT_FALSE(stored().requireTouchIDForVault);
    // Success also clears the note left by the failed tries.
    EXPECT_EQ(screen().vaultGateNote, std::nullopt);

    // Back on needs nobody.
    presenter->setRequireOwnerCheckForVault(true);
    EXPECT_TRUE(stored().requireTouchIDForVault);
    // Three attempts to switch off asked three times; switching on added no request.
    EXPECT_EQ(fixture.authenticator->reasons().size(), 3u);
}

TEST_F(SettingsScreenPresenterTest, TheAssistantSection)
{
    expectPickerCommits(*this, P::providerPicker);
    expectPickerCommits(*this, P::keySlotPicker);
    expectPickerCommits(*this, P::geminiModelPicker);
    expectPickerCommits(*this, P::keyStoragePicker);
    presenter->set(&AppSettings::geminiCustomModelID, std::string(" gemini-x "));
    EXPECT_EQ(stored().geminiCustomModelID, "gemini-x");
    presenter->set(&AppSettings::aiCustomEndpointURL, std::string(""));
    // An empty endpoint falls back to the default relay address, as the address fields of the
    // other sections do.
    EXPECT_EQ(stored().aiCustomEndpointURL, SettingsDefaults::aiRelayEndpointURL);
    AppSettings shown = presenter->draft();
    shown.aiProvider = AIProvider::customLocal;
    shown.geminiModelPreset = GeminiModelPreset::custom;
    EXPECT_TRUE(P::endpointField.shown(shown));
    EXPECT_TRUE(P::geminiModelField.shown(shown));
}

TEST_F(SettingsScreenPresenterTest, APickedPhotoIsStoredInTheUsersDataFolderThenCommitted)
{
    // Starting from another style makes both later changes visible: picking a photo selects
    // customImage, and clearing it selects quantumWallpaper, not the style used before.
    presenter->set(&AppSettings::backgroundStyle, BackgroundStyle::solidObsidian);
    auto photo = writeFile("photo.png", "\x89PNG not decoded");
    pickWallpaper(photo);
    auto expected = *fixture.userDataFolder / "sorvanite-wallpaper.jpg";
    EXPECT_EQ(stored().customWallpaperPath, expected.string());
    EXPECT_EQ(stored().backgroundStyle, BackgroundStyle::customImage);
    // The bytes are copied without being decoded, so content that is no real image arrives
    // unchanged, and under a .jpg name although the source ends in .png.
    EXPECT_EQ(fileText(expected), "\x89PNG not decoded");
    EXPECT_EQ(modeOf(expected), 0600u);
    // The fixture creates only the launch folder, so this one was made while storing the photo and
    // got its owner-only mode then.
    EXPECT_EQ(modeOf(*fixture.userDataFolder), 0700u);
    EXPECT_EQ(screen().wallpaperNote, std::nullopt);

    presenter->clearWallpaper();
    EXPECT_EQ(stored().customWallpaperPath, std::nullopt);
    EXPECT_EQ(stored().backgroundStyle, BackgroundStyle::quantumWallpaper);
    EXPECT_TRUE(std::filesystem::exists(expected)) << "clearing deletes no file";

    // Without kept preferences the wallpaper lives in the launch's folder.
    presenter->set(&AppSettings::persistPreferencesLocally, false);
    presenter->set(&AppSettings::backgroundStyle, BackgroundStyle::minimalGradient);
    pickWallpaper(photo);
    EXPECT_EQ(stored().customWallpaperPath, (fixture.temporaryFolder / "sorvanite-wallpaper.jpg").string());
    // Picking has just switched the style to customImage. It is moved away again to show that
    // clearing resets the style only while the wallpaper is in use.
    presenter->set(&AppSettings::backgroundStyle, BackgroundStyle::minimalGradient);
    presenter->clearWallpaper();
    EXPECT_EQ(stored().backgroundStyle, BackgroundStyle::minimalGradient);
}

TEST_F(SettingsScreenPresenterTest, AWallpaperThatCannotBeStoredChangesNothingAndSaysSo)
{
    // The data folder's place is taken by a file: the folder cannot be made.
    fixture.userDataFolder = writeFile("not-a-folder", "x") / "sorvanite";
    // The folder was changed after the test's first presenter had been built, so a new one is made
    // from services that carry the new path.
    presenter = fixture.makePresenter();
    auto before = stored();
    std::size_t announcements = fixture.announced.size();
    pickWallpaper(writeFile("photo.jpg", "jpeg bytes"));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(presenter->draft(), before);
    EXPECT_EQ(fixture.announced.size(), announcements);
    ASSERT_TRUE(screen().wallpaperNote);
    EXPECT_TRUE(screen().wallpaperNote->starts_with(P::wallpaperStoreFailedPrefix)) << *screen().wallpaperNote;
}

TEST_F(SettingsScreenPresenterTest, OnlyARegularFileWithinTheLimitIsRead)
{
    auto large = fixture.directory.path() / "large.jpg";
    std::ofstream(large).put('x');
    // One byte past the limit is the smallest size that must be refused. Growing the file with
    // `resize_file` gets there without writing the bytes out.
    std::filesystem::resize_file(large, P::wallpaperMaximumBytes + 1);
    auto fifo = fixture.directory.path() / "pipe.jpg";
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
    // presenter has to turn it away without getting stuck, or the wait in `pickWallpaper` would
    // not finish.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& file : {large, fifo, fixture.directory.path()}) {
        SCOPED_TRACE(file.string());
        pickWallpaper(file);
        EXPECT_EQ(stored().customWallpaperPath, std::nullopt);
        ASSERT_TRUE(screen().wallpaperNote);
        EXPECT_TRUE(screen().wallpaperNote->starts_with(P::wallpaperReadFailedPrefix)) << *screen().wallpaperNote;
    }
    pickWallpaper(large);
    EXPECT_NE(screen().wallpaperNote->find("file too large"), std::string::npos) << *screen().wallpaperNote;
    // Closing the picker picks nothing.
    presenter->pickedWallpaper(std::nullopt);
    // With no file there is no work to start, so the busy flag stays down.
    EXPECT_FALSE(screen().isStoringWallpaper);
}

TEST_F(SettingsScreenPresenterTest, AWallpaperStoredAfterTheScreenClosedCommitsNothing)
{
    presenter->pickedWallpaper(writeFile("photo.jpg", "jpeg bytes"));
    std::weak_ptr<SettingsScreenPresenter> gone = presenter;
    presenter.reset();
    EXPECT_TRUE(gone.expired());
    auto wallpaper = *fixture.userDataFolder / "sorvanite-wallpaper.jpg";
    // The work goes on without its presenter and still writes the file, so the file's presence is
    // the sign that storing got that far. No busy flag is left to wait for.
    iterateUntil([&] { return std::filesystem::exists(wallpaper); });
    // One more turn of the loop runs the result that finds no screen.
    bool turned = false;
    fixture.executor->post([&] { turned = true; });
    iterateUntil([&] { return turned; });
    // The photo is on disk, but the path is committed only through a live presenter, so the
    // setting stays empty.
    EXPECT_EQ(stored().customWallpaperPath, std::nullopt);
}

} // namespace
