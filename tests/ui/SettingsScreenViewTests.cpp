/*
 * Puts the settings screen's widgets over a fixture's settings store and checks both directions:
 * stored values appear in the controls, and a changed control writes to the store. The fixture
 * also records announcements and opened sheets, and lets a test answer the owner check. Fixture
 * tests call present() before they look up a control, because lookups go through the view pointer
 * and use the control's caption or placeholder as the key. The last test has no view and checks
 * that the services built from a real browser model refer to that browser's own objects.
 */
#include "SettingsScreenFixture.h"
#include "SheetTestWindow.h"
#include "engine/BrowserViewModel.h"
#include "views/SettingsScreenView.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::SheetTestWindow;
using P = SettingsScreenPresenter;

namespace {

// Members are destroyed in reverse order after the destructor body, so the window goes before the
// fixture whose services the view's presenter was given.
struct SettingsScreenViewTest : ::testing::Test {
    // The comma expression runs the toolkit start and yields true. Members initialise in
    // declaration order, so the toolkit is up before the fixture and the window are built.
    bool toolkitStarted = (test::initializeToolkit(), true);
    test::SettingsScreenFixture fixture;
    SheetTestWindow host;
    int closes = 0;
    // Null until present() runs. The widget is managed, so its parent owns it and it is not
    // deleted through this pointer.
    SettingsScreenView* view = nullptr;

    // A test that wants stored values on show from the start updates the store before this call.
    void present()
    {
        view = Gtk::make_managed<SettingsScreenView>(SettingsScreenPresenter::create(fixture.services()),
                                                     [this] { ++closes; });
        host.present(*view);
    }

    ~SettingsScreenViewTest() override
    {
        // A test that never called present() has no sheet to take down. The removal runs here
        // because the window and the fixture are still alive in the destructor body.
        if (view)
            host.removeSheet();
    }

    // Returns a copy of the record, so each check needs a fresh call to see a later change.
    AppSettings stored() const { return fixture.settings->settings(); }
};

// Setting a GTK control from code emits the same change signals as a user's edit, so loading the
// store could echo values back into it. Counting announcements catches such an echo even when the
// value written back is equal.
TEST_F(SettingsScreenViewTest, ReadingTheStoreIntoTheControlsCommitsNothing)
{
    fixture.settings->update([](AppSettings& record) {
        record.theme = AppTheme::obsidianEmerald;
        record.backgroundBlurPx = 7;
        record.backgroundDimOpacity = 0.75;
        record.showStartPageLogo = false;
        record.defaultPageZoom = 1.1; // no row of the picker
        record.homepageMode = HomepageMode::customURL;
        record.customHomepageURL = "https://home.example";
        record.defaultSearchProvider = AnonymousSearchProvider::searxng;
        record.httpsOnlyDefault = false;
        record.torHost = "10.1.2.3";
        record.torPort = 9150;
        record.customBlockedTrackerDomains = {"ads.example.com"};
        record.customSTIXFeedURLs = {"https://feeds.example.org/x.json"};
        record.autoBurnIdleMinutes = 15;
        record.burnClearsTLSAuditLog = true;
        record.aiProvider = AIProvider::customLocal;
        record.geminiModelPreset = GeminiModelPreset::custom;
        record.customWallpaperPath = "/nowhere/sorvanite-wallpaper.jpg";
    });
    // Drops what the update above announced, so the count after present() covers only what the
    // screen itself caused.
    fixture.announced.clear();
    present();
    EXPECT_EQ(fixture.announced.size(), 0u) << "the controls took the stored values without committing";

    EXPECT_EQ(view->picker("Color Theme")->get_selected(), 1u);
    EXPECT_FALSE(view->toggle("Show Logo on Start Page")->get_active());
    EXPECT_FALSE(view->toggle("Default HTTPS-Only Mode")->get_active());
    EXPECT_TRUE(view->toggle("Burn: Clear Hx-TLS Audit Log")->get_active());
    // 1.1 matches no row, so nothing is selected. Falling back to a nearby row would show a zoom
    // that is not the stored one.
    EXPECT_EQ(view->picker("Default Page Zoom")->get_selected(), GTK_INVALID_LIST_POSITION);
    EXPECT_EQ(view->picker("Auto-Burn on Idle")->get_selected(), 2u);
    EXPECT_EQ(view->blurCaption().get_text().raw(), "Background Blur: 7 px");
    // The opacity is stored as a fraction and shown as a percentage: 0.75 reads as 75%.
    EXPECT_EQ(view->dimmingCaption().get_text().raw(), "Background Dimming: 75%");
    EXPECT_EQ(view->textField(SettingsDefaults::homepageURL)->get_text().raw(), "https://home.example");
    // Optional rows follow the stored choices: customURL, searxng, customLocal and the wallpaper
    // path each reveal theirs, while the user-agent preset was left alone and its field stays
    // hidden.
    EXPECT_TRUE(view->isShown(*view->textField(SettingsDefaults::homepageURL)));
    EXPECT_TRUE(view->isShown(*view->textField("Custom SearXNG URL")));
    EXPECT_FALSE(view->isShown(*view->textField("Custom User-Agent String")));
    EXPECT_TRUE(view->isShown(*view->textField("Local / Custom Endpoint URL")));
    EXPECT_TRUE(view->isShown(*view->button("Clear Custom Wallpaper")));
    EXPECT_EQ(view->textField("Tor SOCKS5 Host")->get_text().raw(), "10.1.2.3");
    EXPECT_EQ(view->textField("Tor SOCKS5 Port")->get_text().raw(), "9150");
    EXPECT_EQ(view->torStatus().get_text().raw(), "Not tested");

    // The reset reads the defaults back into every control: one announcement, the reset's own.
    test::click(*view->button("Reset All Settings to Defaults"));
    EXPECT_EQ(fixture.announced.size(), 1u);
    EXPECT_EQ(stored(), AppSettings::defaults());
    EXPECT_TRUE(view->toggle("Default HTTPS-Only Mode")->get_active());
    EXPECT_EQ(view->picker("Auto-Burn on Idle")->get_selected(), 0u);
    // The picker goes from no selection back to row 2, the default zoom.
    EXPECT_EQ(view->picker("Default Page Zoom")->get_selected(), 2u);
    EXPECT_FALSE(view->isShown(*view->button("Clear Custom Wallpaper")));
    EXPECT_FALSE(view->isShown(*view->textField("Custom SearXNG URL")));
}

// The store is read straight after each setter, with no turn of the main loop between, so these
// commits must be synchronous. The Tor host, the tracker domain and the vault switch differ: they
// wait for Enter, the Add button and the owner's answer.
TEST_F(SettingsScreenViewTest, EveryControlCommitsItsChangeAtOnce)
{
    present();
    view->toggle("Harden JS Fingerprinting")->set_active(false);
    EXPECT_FALSE(stored().hardenFingerprintJS);
    view->picker("Default AI Provider")->set_selected(2);
    EXPECT_EQ(stored().aiProvider, AIProvider::openai);
    view->picker("Default Page Zoom")->set_selected(7);
    EXPECT_EQ(stored().defaultPageZoom, 2.0);
    view->blurSlider().set_value(30);
    EXPECT_EQ(stored().backgroundBlurPx, 30);
    EXPECT_EQ(view->blurCaption().get_text().raw(), "Background Blur: 30 px");
    view->dimmingSlider().set_value(0.2);
    EXPECT_EQ(view->dimmingCaption().get_text().raw(), "Background Dimming: 20%");

    view->picker("User-Agent Preset")->set_selected(3);
    // Choosing row 3 reveals this field. The assertion stops the test before it types into a
    // hidden one.
    ASSERT_TRUE(view->isShown(*view->textField("Custom User-Agent String")));
    view->textField("Custom User-Agent String")->set_text("Agent/2");
    EXPECT_EQ(stored().customUserAgentString, "Agent/2");

    // The Tor host is committed when Enter ends the edit.
    std::size_t announcements = fixture.announced.size();
    view->textField("Tor SOCKS5 Host")->set_text("10.9.9.9");
    EXPECT_EQ(fixture.announced.size(), announcements);
    g_signal_emit_by_name(view->textField("Tor SOCKS5 Host")->gobj(), "activate");
    EXPECT_EQ(stored().torHost, "10.9.9.9");

    view->textField("Add blocked tracker domain…")->set_text("Not a domain");
    test::click(*view->button("Add blocked tracker domain… Add"));
    EXPECT_EQ(view->presenter().state.get().validationNote, "Invalid domain name.");
    view->textField("Add blocked tracker domain…")->set_text("https://ads.example.com/x");
    test::click(*view->button("Add blocked tracker domain… Add"));
    EXPECT_EQ(stored().customBlockedTrackerDomains, (std::vector<std::string>{"ads.example.com"}));
    EXPECT_EQ(view->textField("Add blocked tracker domain…")->get_text().raw(), "");

    // Switching the vault gate off waits for the owner; a cancel leaves it on.
    view->toggle("Require Face ID / Passcode to Decrypt Vault")->set_active(false);
    // The switch has already moved, but the store keeps the gate on while the owner's answer is
    // pending.
    EXPECT_TRUE(stored().requireTouchIDForVault);
    ASSERT_TRUE(fixture.authenticator->answer({false, std::nullopt}));
    iterateUntil([&] { return !view->presenter().state.get().isCheckingOwner; });
    EXPECT_TRUE(view->toggle("Require Face ID / Passcode to Decrypt Vault")->get_active());
    EXPECT_TRUE(stored().requireTouchIDForVault);

    test::click(*view->button("Open Spyware & MVT Verifier"));
    EXPECT_EQ(fixture.shownSheets, (std::vector<ActiveSheet::Kind>{ActiveSheet::Kind::spywareVerifier}));
    test::click(view->doneButton());
    iterateUntil([&] { return closes == 1; });
}

namespace {

// The markup of every colour dot ("●") in `widget`'s tree, in tree order.
void collectDots(GtkWidget* widget, std::vector<std::string>& dots)
{
    // The text has its markup removed and equals the bare dot, while the label keeps the raw
    // markup that holds the colour. So <span foreground="#22D3EE">●</span> matches by text and is
    // collected with its span.
    if (GTK_IS_LABEL(widget) && std::string_view(gtk_label_get_text(GTK_LABEL(widget))) == "●")
        dots.emplace_back(gtk_label_get_label(GTK_LABEL(widget)));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collectDots(child, dots);
}

} // namespace

TEST_F(SettingsScreenViewTest, EachRowOfTheThemePickerShowsItsColourDot)
{
    present();
    Gtk::DropDown* picker = view->picker("Color Theme");
    ASSERT_NE(picker, nullptr);
    // Activating the drop-down opens its list, whose rows the walk below needs.
    g_signal_emit_by_name(picker->gobj(), "activate");
    std::vector<std::string> dots;
    iterateUntil([&] {
        // Each poll walks the whole tree again, so dots kept from an earlier turn would be counted
        // twice.
        dots.clear();
        collectDots(GTK_WIDGET(picker->gobj()), dots);
        return dots.size() == 5;
    });
    std::vector<std::string> expected;
    // The order is that of the rows: the second colour belongs to row 1, which is selected for
    // obsidianEmerald in the first test.
    for (const char* hex : {"#22D3EE", "#10B981", "#F59E0B", "#E2E8F0", "#38BDF8"})
        expected.push_back("<span foreground=\"" + std::string(hex) + "\">●</span>");
    EXPECT_EQ(dots, expected);
}

TEST_F(SettingsScreenViewTest, PicturesOfEverySection)
{
    // The filled lists, the wallpaper and the searxng choice bring optional rows into the
    // pictures, and the rejected domain below adds its validation note.
    fixture.settings->update([](AppSettings& record) {
        record.customBlockedTrackerDomains = {"ads.example.com", "metrics.example.net"};
        record.customSTIXFeedURLs = {"https://feeds.example.org/indicators.json"};
        record.customWallpaperPath = "/nowhere/sorvanite-wallpaper.jpg";
        record.defaultSearchProvider = AnonymousSearchProvider::searxng;
    });
    present();
    view->presenter().editNewTrackerDomain("not a domain");
    view->presenter().addTrackerDomain();
    for (std::size_t section = 0; section < P::sectionHeaders.size(); ++section) {
        view->scrollToSection(section);
        // The scroll needs a frame to be drawn; a picture taken earlier could still show the
        // section before.
        host.waitForFrame();
        // File names count from 1 and the index from 0, so index 0 gives
        // ui-settings-section-1.png.
        auto picture = host.savePicture("ui-settings-section-" + std::to_string(section + 1) + ".png");
        EXPECT_FALSE(picture.empty()) << P::sectionHeaders[section];
    }
}

TEST(SettingsScreenServicesTest, TheServicesOfTheBrowser)
{
    test::initializeToolkit();
    auto browser = BrowserViewModel::create();
    auto executor = std::make_shared<GLibMainExecutor>();
    // The inspector is handed a reference to the executor, so the executor is declared first and
    // outlives it.
    TLSInspector inspector{*executor};
    auto services =
        SettingsScreenServices::fromBrowser(browser, inspector, std::make_shared<test::FakeOwnerAuthenticator>());
    EXPECT_EQ(services.settingsManager, browser->settingsManager);
    // Compares addresses: the services must run on the browser's own executor, not on an equal
    // one.
    EXPECT_EQ(services.mainExecutor.get(), &browser->mainExecutor());
    EXPECT_EQ(services.temporaryFolder, browser->temporaryFolder().path());
    ASSERT_TRUE(services.userDataFolder);
    EXPECT_EQ(services.userDataFolder->filename(), "sorvanite");
    EXPECT_FALSE(services.requestsBlocked());
    services.showSheet(ActiveSheet::Kind::spywareVerifier);
    EXPECT_EQ(browser->activeSheet.get(), ActiveSheet::of(ActiveSheet::Kind::spywareVerifier));
}

} // namespace
