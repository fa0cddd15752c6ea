#include "MainLoop.h"
#include "OpenMessageDialog.h"
#include "SheetTestWindow.h"
#include "VaultScreenFixture.h"
#include "engine/BrowserViewModel.h"
#include "engine/GLibMainExecutor.h"
#include "views/MainWindow.h"
#include "views/ShellStyleSheet.h"
#include "support/TemporaryDirectory.h"
#include "support/TestPaths.h"
#include "views/VaultScreenView.h"
#include "webkit/GObjectPointer.h"

#include <adwaita.h>
#include <cairo.h>
#include <fstream>
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::VaultScreenFixture;

namespace {

// Paints `widget` (a dialog) as it stands through cairo into a PNG beside the test's binary (test
// output, for a person to look at), and returns its path.
std::filesystem::path screenshot(GtkWidget* widget, const std::string& name)
{
    auto file = test::testProgramDirectory() / ("vault-screen-" + name + ".png");
    int width = gtk_widget_get_width(widget);
    int height = gtk_widget_get_height(widget);
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    if (node) {
        gsk_render_node_draw(node, cairo);
        gsk_render_node_unref(node);
    }
    cairo_destroy(cairo);
    cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    g_object_unref(paintable);
    EXPECT_EQ(written, CAIRO_STATUS_SUCCESS) << file;
    testing::Test::RecordProperty("screenshot-" + name, file.string());
    return file;
}

class VaultScreenViewTest : public testing::Test {
protected:
    // As the app does: its program's name, and dark screens.
    static void SetUpTestSuite() { test::initializeToolkit(); }

    VaultScreenViewTest()
        : executor(std::make_shared<GLibMainExecutor>())
        , fixture(executor, true)
        , presenter(fixture.makePresenter())
    {
        styles.setAccentColor("#22D3EE");
        window.set_default_size(MainWindow::defaultWidth, MainWindow::defaultHeight);
        view = std::make_unique<VaultScreenView>(presenter, [this] { ++closeRequests; });
        window.set_child(*view);
        window.present();
        iterateUntil([&] { return view->get_mapped() && view->get_width() > 0; });
    }

    ~VaultScreenViewTest() override
    {
        window.unset_child();
        view.reset();
    }

    const VaultScreenState& screen() const { return presenter->state.get(); }

    // Lets GTK lay out and draw what the last change showed.
    void settle()
    {
        int frames = 0;
        iterateUntil([&] { return ++frames > 5 && !g_main_context_pending(nullptr); });
    }

    void unlock()
    {
        presenter->authenticate();
        ASSERT_TRUE(fixture.authenticator->answer({true, std::nullopt}));
        ASSERT_TRUE(iterateUntil([&] { return !screen().gateClosed; }));
    }

    std::shared_ptr<GLibMainExecutor> executor;
    VaultScreenFixture fixture;
    std::shared_ptr<VaultScreenPresenter> presenter;
    ShellStyleSheet styles;
    Gtk::Window window;
    std::unique_ptr<VaultScreenView> view;
    int closeRequests = 0;
};

} // namespace

TEST_F(VaultScreenViewTest, ShowsTheGateThenTheUnlockedNotes)
{
    // Shown, the screen appeared once and stays behind the gate (the setting is on).
    EXPECT_TRUE(screen().gateClosed);
    settle();
    EXPECT_FALSE(test::savePictures(window, window, "vault-screen-gate.png").empty());

    // A failed check shows its reason in the gate; the status line stays empty.
    presenter->authenticate();
    ASSERT_TRUE(fixture.authenticator->answer({false, "Authentication failure"}));
    ASSERT_TRUE(iterateUntil([&] { return screen().authErrorText.has_value(); }));
    EXPECT_FALSE(screen().statusBanner);

    // Shown again (as after a dialog above it), the appearance does not run a second time.
    view->hide();
    view->show();
    settle();

    unlock();
    presenter->editNoteLabel("API Key");
    presenter->editNoteSecret("sk-live-0123456789");
    presenter->addNote();
    presenter->editNoteLabel("Seed Note");
    presenter->editNoteSecret("abandon ability able about above absent");
    presenter->addNote();
    presenter->decryptNote(screen().notes[0].id);
    ASSERT_EQ(screen().notes.size(), 2u);
    EXPECT_TRUE(screen().revealPaneShown);
    settle();
    EXPECT_FALSE(test::savePictures(window, window, "vault-screen-unlocked-with-notes.png").empty());

    presenter->selectSection(VaultScreenPresenter::peerSection);
    presenter->editPeerRecipientPubKey(screen().shareablePublicKey);
    presenter->editPeerPlaintext("hello");
    presenter->sealForPeer();
    settle();
    EXPECT_FALSE(test::savePictures(window, window, "vault-screen-peer-messaging.png").empty());
}

TEST_F(VaultScreenViewTest, TheAlertsAndTheShareDialogFollowThePresenter)
{
    unlock();
    presenter->startExport();
    settle();
    ASSERT_NE(view->exportAlert(), nullptr);
    // Cancelled, the alert closes.
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view->exportAlert()), "cancel");
    EXPECT_FALSE(screen().showExportPassPrompt);
    EXPECT_EQ(view->exportAlert(), nullptr);

    // A passphrase typed into the alert exports, and the share dialog offers the file.
    presenter->startExport();
    settle();
    ASSERT_NE(view->exportAlert(), nullptr);
    auto* alert = ADW_MESSAGE_DIALOG(view->exportAlert());
    GtkWidget* entry = adw_message_dialog_get_extra_child(alert);
    ASSERT_NE(entry, nullptr);
    gtk_editable_set_text(GTK_EDITABLE(entry), "correct horse");
    adw_message_dialog_response(alert, "export");
    ASSERT_TRUE(iterateUntil([&] { return screen().shareURL.has_value(); }));
    EXPECT_EQ(screen().statusBanner, "Encrypted .hxvault ready to save/share.");
    ASSERT_NE(view->shareDialog(), nullptr);
    ASSERT_TRUE(iterateUntil([&] { return view->shareDialog() && gtk_widget_get_mapped(GTK_WIDGET(view->shareDialog())); }));
    settle();
    screenshot(GTK_WIDGET(view->shareDialog()), "share-dialog");
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view->shareDialog()), "close");
    ASSERT_TRUE(iterateUntil([&] { return !screen().shareURL.has_value(); }));
    EXPECT_EQ(view->shareDialog(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(fixture.temporaryFolder->path() / "sorvanite-backup.hxvault"));
}

TEST_F(VaultScreenViewTest, TheBackupIsSavedThroughTheShareDialogAndAFailedSaveSaysSo)
{
    unlock();
    test::TemporaryDirectory target;
    auto archive = fixture.temporaryFolder->path() / "sorvanite-backup.hxvault";
    // A copy cannot replace a folder.
    std::filesystem::create_directory(target.path() / "a-folder");
    struct Case {
        std::filesystem::path savedAs;
        bool saves;
    };
    for (const Case& each : {Case{target.path() / "my-backup.hxvault", true},
                             Case{target.path() / "a-folder", false}}) {
        SCOPED_TRACE(each.savedAs);
        presenter->startExport();
        settle();
        ASSERT_NE(view->exportAlert(), nullptr);
        auto* alert = ADW_MESSAGE_DIALOG(view->exportAlert());
        gtk_editable_set_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(alert)), "correct horse");
        adw_message_dialog_response(alert, "export");
        ASSERT_TRUE(iterateUntil([&] { return view->shareDialog() != nullptr; }));
        adw_message_dialog_response(ADW_MESSAGE_DIALOG(view->shareDialog()), "save");
        // The chooser the answer opened stays up while the screen goes on drawing.
        settle();
        GtkFileChooserDialog* chooser = test::openFileChooserDialog();
        ASSERT_NE(chooser, nullptr);
        EXPECT_TRUE(screen().shareURL.has_value()) << "the share ends when the chooser does";
        GObjectPointer<GFile> folder(g_file_new_for_path(each.savedAs.parent_path().c_str()));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), each.savedAs.filename().c_str());
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(iterateUntil([&] { return !screen().shareURL.has_value(); }));
        settle();
        if (each.saves) {
            std::ifstream saved(each.savedAs, std::ios::binary);
            std::ifstream original(archive, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}),
                      std::string(std::istreambuf_iterator<char>(original), {}));
        } else {
            AdwMessageDialog* failure = nullptr;
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
                GObjectPointer<GObject> window(G_OBJECT(g_list_model_get_item(toplevels, index)));
                if (ADW_IS_MESSAGE_DIALOG(window.get()) && gtk_widget_get_visible(GTK_WIDGET(window.get())) &&
                    std::string_view(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(window.get()))) ==
                        "Could Not Save a Copy")
                    failure = ADW_MESSAGE_DIALOG(window.get());
            }
            ASSERT_NE(failure, nullptr) << "a failed save says so";
            // The message names the file the user chose, not the archive being copied.
            EXPECT_TRUE(std::string_view(adw_message_dialog_get_body(failure)).starts_with(each.savedAs.string() + ": "))
                << adw_message_dialog_get_body(failure);
            adw_message_dialog_response(failure, "close");
            EXPECT_TRUE(std::filesystem::is_directory(each.savedAs));
        }
        EXPECT_EQ(view->shareDialog(), nullptr);
    }
}

TEST_F(VaultScreenViewTest, DoneAsksToClose)
{
    // The top bar's end widget is the "Done" button.
    auto* bar = dynamic_cast<Gtk::CenterBox*>(view->get_first_child());
    ASSERT_NE(bar, nullptr);
    auto* done = dynamic_cast<Gtk::Button*>(bar->get_end_widget());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->get_label(), "Done");
    done->activate();
    EXPECT_TRUE(iterateUntil([&] { return closeRequests == 1; }));
}

TEST_F(VaultScreenViewTest, TheScreenOfTheBrowserWorksOnTheBrowsersOwnVaultAndFolder)
{
    auto browser = BrowserViewModel::create();
    auto services = VaultScreenServices::fromBrowser(browser, fixture.authenticator, fixture.pasteboard);
    EXPECT_EQ(services.vault, browser->vault.get());
    EXPECT_EQ(services.settingsManager, browser->settingsManager);
    EXPECT_EQ(services.mainExecutor.get(), &browser->mainExecutor());
    // The executor the screen's workers hold while they post is shared without the view model, so
    // the last reference to the engine is never dropped on a worker thread.
    EXPECT_TRUE(services.mainExecutor.owner_before(browser) || browser.owner_before(services.mainExecutor));
    EXPECT_EQ(services.temporaryFolder.get(), &browser->temporaryFolder());

    auto screenOfBrowser = VaultScreenPresenter::create(services);
    screenOfBrowser->onAppear();
    screenOfBrowser->authenticate();
    ASSERT_TRUE(fixture.authenticator->answer({true, std::nullopt}));
    ASSERT_TRUE(iterateUntil([&] { return screenOfBrowser->state.get().isUnlocked; }));
    screenOfBrowser->editNoteSecret("kept in the browser's vault");
    screenOfBrowser->addNote();
    ASSERT_EQ(browser->vault.get()->notes().size(), 1u);
    EXPECT_TRUE(screenOfBrowser->state.get().fingerprintLine.find(browser->vault.get()->shortFingerprint()) !=
                std::string::npos);
}

namespace {

// The screen of a real browser, unlocked, for the tests that burn while the archive work runs.
class BrowserVaultScreenTest : public VaultScreenViewTest {
protected:
    void SetUp() override
    {
        screenOfBrowser->onAppear();
        screenOfBrowser->authenticate();
        ASSERT_TRUE(fixture.authenticator->answer({true, std::nullopt}));
        ASSERT_TRUE(iterateUntil([&] { return !shown().gateClosed; }));
    }

    const VaultScreenState& shown() const { return screenOfBrowser->state.get(); }
    bool waitForArchiveWork()
    {
        return iterateUntil([&] { return !shown().archiveWorkInProgress; });
    }

    // Starts an export with `passphrase`; the worker is still sealing on return.
    void startExport(std::string_view passphrase)
    {
        screenOfBrowser->startExport();
        screenOfBrowser->editExportPassword(passphrase);
        screenOfBrowser->performExport();
        EXPECT_TRUE(shown().archiveWorkInProgress);
    }

    // The file the finished export offered (the share dialog then closed).
    std::filesystem::path offeredArchive()
    {
        EXPECT_TRUE(waitForArchiveWork());
        EXPECT_EQ(shown().statusBanner, "Encrypted .hxvault ready to save/share.");
        if (!shown().shareURL)
            return {};
        auto file = shown().shareURL->file;
        screenOfBrowser->shareSheetClosed();
        return file;
    }

    // Picks `archive` and starts its import with `passphrase`; the worker is still opening it on
    // return.
    void startImport(const std::filesystem::path& archive, std::string_view passphrase)
    {
        screenOfBrowser->startImport();
        screenOfBrowser->handleImportedFile(std::vector{archive});
        ASSERT_TRUE(waitForArchiveWork());
        ASSERT_TRUE(shown().showImportPassPrompt) << shown().statusBanner.value_or("");
        screenOfBrowser->editImportPassword(passphrase);
        screenOfBrowser->performImportWithPassword();
        EXPECT_TRUE(shown().archiveWorkInProgress);
    }

    std::shared_ptr<BrowserViewModel> browser = BrowserViewModel::create();
    std::shared_ptr<VaultScreenPresenter> screenOfBrowser =
        VaultScreenPresenter::create(VaultScreenServices::fromBrowser(browser, fixture.authenticator, fixture.pasteboard));
};

} // namespace

// The browser's burn while an export seals on its worker: the export still offers a whole archive
// of the vault as it stood at "Export", and that archive, imported through the screen, brings
// back the key and the notes the burn wiped. Three rounds, so the burn meets the worker at
// different points of its work.
TEST_F(BrowserVaultScreenTest, ABurnDuringAnExportLeavesTheArchiveOfTheVaultBeforeTheBurn)
{
    ASSERT_TRUE(browser->currentSettings().burnRotatesVaultKeys);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string label = "round " + std::to_string(round);
        screenOfBrowser->wipe();
        for (const char* secret : {"first secret", "second secret \u00e9"}) {
            screenOfBrowser->editNoteLabel(label);
            screenOfBrowser->editNoteSecret(secret);
            screenOfBrowser->addNote();
        }
        auto vault = browser->vault.get();
        const std::string fingerprint = vault->publicKeyFingerprint();
        const auto notesBefore = shown().notes;
        ASSERT_EQ(notesBefore.size(), 2u);

        startExport("correct horse");
        browser->burnAllSessions(false);
        ASSERT_TRUE(vault->notes().empty());
        ASSERT_NE(vault->publicKeyFingerprint(), fingerprint);
        const auto archive = offeredArchive();
        ASSERT_FALSE(archive.empty());

        startImport(archive, "correct horse");
        ASSERT_TRUE(waitForArchiveWork());
        EXPECT_EQ(shown().statusBanner, "Imported .hxvault (2 notes).");
        EXPECT_EQ(vault->publicKeyFingerprint(), fingerprint);
        EXPECT_EQ(shown().notes, notesBefore);
        ASSERT_EQ(vault->notes().size(), 2u);
        EXPECT_EQ(*vault->readNote(vault->notes()[0]), "first secret");
        EXPECT_EQ(*vault->readNote(vault->notes()[1]), "second secret \u00e9");
    }
}

// The browser's burn while an import opens its archive on the worker: the burn came after the
// import was asked for, so it wins. The vault stays wiped with the burn's new key, and the screen
// says the import did not happen.
TEST_F(BrowserVaultScreenTest, ABurnDuringAnImportLeavesTheVaultWiped)
{
    screenOfBrowser->editNoteSecret("archived");
    screenOfBrowser->addNote();
    startExport("correct horse");
    const auto archive = offeredArchive();
    ASSERT_FALSE(archive.empty());

    startImport(archive, "correct horse");
    browser->burnAllSessions(false);
    auto vault = browser->vault.get();
    const std::string burnedFingerprint = vault->publicKeyFingerprint();

    ASSERT_TRUE(waitForArchiveWork());
    EXPECT_EQ(shown().statusBanner, "Import failed: The vault was wiped while the archive was being opened.");
    EXPECT_TRUE(vault->notes().empty());
    EXPECT_EQ(vault->publicKeyFingerprint(), burnedFingerprint);
    EXPECT_TRUE(shown().notes.empty());
}
