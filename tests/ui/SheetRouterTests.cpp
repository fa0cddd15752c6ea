/*
 * Checks that the main window follows the browser's state with the right sheet, page dialog, burn
 * dialog or tools menu, and that the user's answers travel back into that state. Many tests start
 * the whole app over a real engine with RealEngineApp, set an observable such as activeSheet or
 * jsDialog, and inspect the resulting widgets. The page dialog tests mostly load scripts that
 * block in confirm or alert, so the main loop must be turned with iterateUntil before a result can
 * be read. Where texts or recorded calls are enough, a FakeShellEngine takes the engine's place.
 * One test enters the app's own run loop, to close the window while a page waits.
 */
#include "FakeShellEngine.h"
#include "MainLoop.h"
#include "PageDialogStandIn.h"
#include "SheetTestWindow.h"
#include "WidgetTree.h"
#include "support/LoopbackHttpServer.h"
#include "engine/BrowserViewModel.h"
#include "presenters/DockPresenter.h"
#include "presenters/ToolsMenuPresenter.h"
#include "views/DownloadsSheetView.h"
#include "views/EngineShellModel.h"
#include "views/GeminiChatView.h"
#include "views/GitHubToolkitView.h"
#include "views/SettingsScreenView.h"
#include "views/SorvaniteiOSApp.h"
#include "views/TunnelScreenView.h"
#include "views/SpywareVerifierView.h"
#include "views/TLSInspectorView.h"
#include "views/TabSwitcherView.h"
#include "views/VaultScreenView.h"

#include <adwaita.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace sorvanite;
using sorvanite::test::FakeShellEngine;
using sorvanite::test::iterateUntil;

namespace {

// The app over the real engine, started as its launch would, without entering its own main loop.
struct RealEngineApp {
    // The app calls this factory for its engine and owns the result, so the engine ends with the
    // app.
    SorvaniteiOSApp app{[] { return std::make_unique<EngineShellModel>(BrowserViewModel::create()); }};

    // Registration comes first because it runs the application's startup; activation then makes
    // the window that the accessors below dereference.
    RealEngineApp()
    {
        EXPECT_TRUE(app.application().register_application());
        app.activate();
    }

    std::shared_ptr<BrowserViewModel> browser() { return app.browser()->viewModel(); }
    SheetRouterView& router() { return app.window()->sheetRouter(); }
    PageDialogView& pageDialog() { return *app.window()->pageDialog(); }
};

// The cast of a null screen is null too, so a router that shows nothing fails the check just as
// one showing another view does.
template<typename View>
bool shows(Gtk::Widget* screen)
{
    return dynamic_cast<View*>(screen) != nullptr;
}

// Waits until the tab's page has finished loading what was asked of it.
void waitForPage(const std::shared_ptr<BrowserTab>& tab)
{
    // Called before a test loads its own page, so that the end of the first page's load is not
    // taken for the end of the test's.
    ASSERT_TRUE(iterateUntil([&] { return !webkit_web_view_is_loading(tab->webView()); }));
}

// The script stops inside confirm until it is answered, and the title then carries the answer out
// to the test: "ok" gives 'accepted', "cancel" gives 'declined'.
const char* confirmPage = "<html><body><script>"
                          "document.title = confirm('Proceed?') ? 'accepted' : 'declined';"
                          "</script></body></html>";

using test::LoopbackHttpServer;

LoopbackHttpServer::Response html(std::string body)
{
    return {200, "<!doctype html>" + std::move(body), {{"Content-Type", "text/html"}}};
}

// A page that waits on an alert as it loads and, once the alert is answered, asks for
// /after-alert.
const char* alertThenRequestPage = "<script>onload = () => { alert('Hold on'); fetch('/after-alert'); };</script>";

// A page that asks again each time it is answered, and asks for /answered after each answer.
const char* endlessAlertsPage = "<script>onload = () => { for (;;) { alert('Again'); fetch('/answered'); } };</script>";

// Every request the page dialog showed, in order.
struct ShownDialogs {
    std::vector<std::string> messages;
    // A request can be changed while it is shown, as when its prompt text is edited, so a request
    // is counted by its id and not by each notification.
    std::optional<Uuid> lastID;
    // Declared last and so destroyed first, before the fields that the observer writes to.
    ObservationToken token;

    explicit ShownDialogs(BrowserViewModel& browser)
    {
        // The observer captures this, so the object has to stay where it was built while it
        // observes.
        token = browser.jsDialog.observe([this](const std::optional<JSDialogRequest>& request) {
            if (request && request->id != lastID) {
                lastID = request->id;
                messages.push_back(request->message);
            }
        });
    }
};

} // namespace

// Setting activeSheet swaps the screen before set() returns, so the loop checks without waiting.
// The screens' own close paths are given turns of the main loop before the sheet is expected to be
// gone.
TEST(SheetRouterTest, ShowsEachSheetsScreenReplacesItAndDoneBringsTheBrowserBack)
{
    RealEngineApp fixture;
    auto browser = fixture.browser();
    ASSERT_TRUE(browser);
    auto& router = fixture.router();
    EXPECT_EQ(router.currentScreen(), nullptr);
    EXPECT_EQ(router.get_visible_child_name(), SheetRouterView::mainPageName);

    using Kind = ActiveSheet::Kind;
    struct Case {
        Kind kind;
        std::function<bool(Gtk::Widget*)> isExpectedScreen;
    };
    // The table pairs each kind with the view class that must appear. Its last entry matters: that
    // screen is still up when the "Done" step begins.
    const std::vector<Case> cases{
        {Kind::tabs, shows<TabSwitcherView>},
        {Kind::downloads, shows<DownloadsSheetView>},
        {Kind::tlsInspector, shows<TLSInspectorView>},
        {Kind::vault, shows<VaultScreenView>},
        {Kind::spywareVerifier, shows<SpywareVerifierView>},
        {Kind::githubToolkit, shows<GitHubToolkitView>},
        {Kind::quantumVPN, shows<TunnelScreenView>},
        {Kind::settings, shows<SettingsScreenView>},
        {Kind::geminiAI, shows<GeminiChatView>},
    };
    // Each case replaces the sheet before it.
    for (const auto& each : cases) {
        browser->activeSheet.set(ActiveSheet::of(each.kind));
        SCOPED_TRACE(ActiveSheet::of(each.kind).id());
        ASSERT_NE(router.currentScreen(), nullptr);
        EXPECT_TRUE(each.isExpectedScreen(router.currentScreen()));
        // Having built the screen is not enough; it must also be the child in front.
        EXPECT_EQ(router.get_visible_child(), router.currentScreen());
    }

    // "Done" on the screen closes the sheet.
    auto* chat = dynamic_cast<GeminiChatView*>(router.currentScreen());
    // The loop left geminiAI open, so a case added after it would make this cast null.
    ASSERT_NE(chat, nullptr);
    test::click(chat->titleBar().doneButton());
    ASSERT_TRUE(iterateUntil([&] { return !browser->activeSheet.get().has_value(); }));
    EXPECT_EQ(router.currentScreen(), nullptr);
    EXPECT_EQ(router.get_visible_child_name(), SheetRouterView::mainPageName);

    // Reopened, a screen starts afresh; its own close path ends the sheet too.
    browser->activeSheet.set(ActiveSheet::of(Kind::tabs));
    auto* switcher = dynamic_cast<TabSwitcherView*>(router.currentScreen());
    ASSERT_NE(switcher, nullptr);
    // Ends the sheet through the presenter, where the step before went through the button.
    switcher->presenter().done();
    ASSERT_TRUE(iterateUntil([&] { return !browser->activeSheet.get().has_value(); }));
    EXPECT_EQ(router.currentScreen(), nullptr);

    // Escape (the router's close action) dismisses a sheet like its "Done".
    browser->activeSheet.set(ActiveSheet::of(Kind::vault));
    ASSERT_NE(router.currentScreen(), nullptr);
    EXPECT_TRUE(router.closesOnEscape());
    // The result is true only if the action was found, so this also proves that the router
    // installed it. The sheet is gone on return, without a wait.
    EXPECT_TRUE(router.activate_action("sheet.close"));
    EXPECT_FALSE(browser->activeSheet.get().has_value());
    EXPECT_EQ(router.currentScreen(), nullptr);
    EXPECT_FALSE(router.closesOnEscape()) << "without a sheet Escape is left to the main screen";

    // Assigning the same case twice keeps the screen that is up.
    browser->activeSheet.set(ActiveSheet::of(Kind::downloads));
    Gtk::Widget* first = router.currentScreen();
    browser->activeSheet.set(ActiveSheet::of(Kind::downloads));
    // The same pointer means the widget was not rebuilt, so what the user did on the screen is
    // kept.
    EXPECT_EQ(router.currentScreen(), first);
    browser->activeSheet.set(std::nullopt);
    EXPECT_EQ(router.currentScreen(), nullptr);
}

TEST(SheetRouterTest, EveryIconOfTheMainScreenAndOfEachSheetIsOneOfTheIconTheme)
{
    RealEngineApp fixture;
    auto browser = fixture.browser();
    // The main screen: security bar, dock and its tools menu (built before it first opens).
    GtkWidget* window = GTK_WIDGET(fixture.app.window()->gobj());
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // entries that were found.
    EXPECT_EQ(test::imagesWithoutThemeIcon(window), std::vector<std::string>{});
    using Kind = ActiveSheet::Kind;
    // Screens are built as their sheet opens, so each one has to be opened before its icons can be
    // looked at.
    for (auto kind : {Kind::tabs, Kind::downloads, Kind::tlsInspector, Kind::vault, Kind::spywareVerifier,
                      Kind::githubToolkit, Kind::quantumVPN, Kind::settings, Kind::geminiAI}) {
        browser->activeSheet.set(ActiveSheet::of(kind));
        SCOPED_TRACE(ActiveSheet::of(kind).id());
        ASSERT_NE(fixture.router().currentScreen(), nullptr);
        EXPECT_EQ(test::imagesWithoutThemeIcon(GTK_WIDGET(fixture.router().currentScreen()->gobj())),
                  std::vector<std::string>{});
    }
    browser->activeSheet.set(std::nullopt);
}

TEST(SheetRouterTest, SharedFilesAreOfferedInOneShareDialogWhoseCloseEndsTheSheet)
{
    RealEngineApp fixture;
    auto browser = fixture.browser();
    auto folder = browser->temporaryFolder().path();
    // Neither file is written by this test; the dialog's heading needs only their number.
    browser->activeSheet.set(ActiveSheet::share({folder / "a.json", folder / "b.csv"}));
    auto* share = fixture.router().shareDialog();
    ASSERT_NE(share, nullptr);
    ASSERT_NE(share->dialog(), nullptr);
    EXPECT_EQ(share->files().size(), 2u);
    EXPECT_STREQ(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(share->dialog())), "2 files");
    // Sharing opens a dialog over the main page, unlike the other sheets, so the visible child
    // does not change.
    EXPECT_EQ(fixture.router().get_visible_child_name(), SheetRouterView::mainPageName);
    share->respond("close");
    EXPECT_FALSE(browser->activeSheet.get().has_value());
    EXPECT_EQ(fixture.router().shareDialog(), nullptr);
}

TEST(PageDialogTest, AConfirmOfTheActiveTabsPageAnsweredOkReachesThePageOnce)
{
    RealEngineApp fixture;
    auto browser = fixture.browser();
    auto tab = browser->activeTab();
    ASSERT_TRUE(tab);
    waitForPage(tab);
    test::PageDialogStandIn standIn(browser);
    // Attached before the load, because the script calls confirm while the page is still being
    // parsed.
    standIn.attach(tab);

    webkit_web_view_load_html(tab->webView(), confirmPage, nullptr);
    auto& view = fixture.pageDialog();
    ASSERT_TRUE(iterateUntil([&] { return view.dialog() != nullptr; }));
    auto* dialog = ADW_MESSAGE_DIALOG(view.dialog());
    EXPECT_TRUE(std::string_view(adw_message_dialog_get_heading(dialog)).starts_with("Confirm"));
    EXPECT_STREQ(adw_message_dialog_get_body(dialog), "Proceed?");
    EXPECT_TRUE(adw_message_dialog_has_response(dialog, "cancel"));
    EXPECT_TRUE(adw_message_dialog_has_response(dialog, "ok"));

    adw_message_dialog_response(dialog, "ok");
    ASSERT_TRUE(iterateUntil([&] {
        // The title can be null until the script sets it, and a string_view must not be made from
        // null.
        const char* title = webkit_web_view_get_title(tab->webView());
        return title && std::string_view(title) == "accepted";
    }));
    EXPECT_FALSE(browser->jsDialog.get().has_value());
    EXPECT_EQ(view.dialog(), nullptr);
    // A dismissal afterwards finds nothing to answer.
    view.presenter().dismissJSDialogCancelled();
    EXPECT_STREQ(webkit_web_view_get_title(tab->webView()), "accepted");
}

// The background page's request must wait out of sight and come up when its tab is selected. The
// test therefore first shows that nothing appears, then selects the tab and answers.
TEST(PageDialogTest, ABackgroundTabsDialogWaitsUntilItsTabIsSelected)
{
    RealEngineApp fixture;
    auto browser = fixture.browser();
    auto front = browser->activeTab();
    ASSERT_TRUE(front);
    // The false leaves the first tab active, so the new one stays in the background until
    // selectTab below.
    auto back = browser->openNewTab(std::nullopt, false);
    ASSERT_TRUE(back);
    waitForPage(front);
    waitForPage(back);
    test::PageDialogStandIn standIn(browser);
    standIn.attach(front);
    standIn.attach(back);

    webkit_web_view_load_html(back->webView(), confirmPage, nullptr);
    // The page is waiting for its answer once its title is still unset after the script ran into
    // the dialog; the request sits in its tab's line meanwhile.
    auto& view = fixture.pageDialog();
    bool sawDialog = false;
    iterateUntil([&] {
        // Once true it stays true, so a dialog that appeared and went between two turns is still
        // caught.
        sawDialog = sawDialog || view.dialog() != nullptr;
        return webkit_web_view_is_loading(back->webView());
    });
    // Spin the loop a while without a timing claim: the load needs the answer to finish, so
    // it stays pending, and no dialog may show for a background tab.
    for (int turn = 0; turn < 200; ++turn) {
        // FALSE keeps the call from blocking when no event is ready. With TRUE, a quiet loop could
        // hold the test here before the 200 turns are over.
        g_main_context_iteration(nullptr, FALSE);
        sawDialog = sawDialog || view.dialog() != nullptr;
    }
    EXPECT_FALSE(sawDialog);
    // The waiting request is not published either: jsDialog belongs to the active tab.
    EXPECT_FALSE(browser->jsDialog.get().has_value());

    browser->selectTab(back->id);
    ASSERT_TRUE(iterateUntil([&] { return view.dialog() != nullptr; }));
    // The cancelled confirm returns false to the script, which then sets the title to 'declined'.
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view.dialog()), "cancel");
    ASSERT_TRUE(iterateUntil([&] {
        const char* title = webkit_web_view_get_title(back->webView());
        return title && std::string_view(title) == "declined";
    }));
}

TEST(PageDialogTest, APromptAnswersTheEditedTextAndCancelAnswersNone)
{
    RealEngineApp fixture;
    auto browser = fixture.browser();
    std::vector<std::optional<std::string>> answers;
    // Puts up a prompt with no page behind it. The resolver, which would normally carry the text
    // to a script, adds it to answers, so both the value and the number of answers can be checked.
    auto ask = [&] {
        JSDialogRequest request;
        request.kind = JSDialogRequest::Kind::prompt;
        request.message = "Name?";
        request.defaultText = "anon";
        // promptText is the text being edited and starts out equal to the page's default.
        request.promptText = "anon";
        request.resolvePrompt = [&](std::optional<std::string> text) { answers.push_back(std::move(text)); };
        browser->jsDialog.set(std::move(request));
    };
    auto& view = fixture.pageDialog();

    ask();
    ASSERT_NE(view.responseField(), nullptr);
    EXPECT_STREQ(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(view.dialog())), "Page Prompt");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(view.responseField())), "anon");
    gtk_editable_set_text(GTK_EDITABLE(view.responseField()), "edited");
    // Each edit goes into the pending request at once, before any button is pressed.
    EXPECT_EQ(browser->jsDialog.get()->promptText, "edited");
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view.dialog()), "ok");

    ask();
    gtk_editable_set_text(GTK_EDITABLE(view.responseField()), "edited again");
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view.dialog()), "cancel");

    // Closed without a button: answered as cancelled, once.
    ask();
    // This response is neither of the buttons' ids, so it must count as a cancel. The dismissal
    // after it finds the request already answered and adds nothing.
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view.dialog()), "dismissed");
    view.presenter().dismissJSDialogCancelled();

    // Three prompts give three answers: "ok" gives "edited", while "cancel" drops "edited again"
    // and gives none, as does the close without a button.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"edited", std::nullopt, std::nullopt}));
    EXPECT_FALSE(browser->jsDialog.get().has_value());
}

TEST(PageDialogTest, ThePageDialogLeavesTheDockAndItsBurnInReach)
{
    // Declared before the app, so the server outlives the pages that talk to it.
    LoopbackHttpServer server;
    server.route("/ask", html(alertThenRequestPage));
    server.route("/after-alert", html("too late"));
    server.route("/witness", html("witness"));
    RealEngineApp fixture;
    auto browser = fixture.browser();
    auto asking = browser->activeTab();
    browser->navigate(server.baseURL() + "/ask");
    auto& view = fixture.pageDialog();
    ASSERT_TRUE(iterateUntil([&] { return view.dialog() != nullptr; }));

    // No window of the app holds the input while the page waits (GTK gives a modal window all of
    // it, the window manager's close of the main window included): the dock stays in reach.
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
        // The list hands out a new reference for each item, which the unref below gives back.
        auto* each = GTK_WINDOW(g_list_model_get_item(toplevels, index));
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(each)) && gtk_window_get_modal(each));
        g_object_unref(each);
    }

    auto& dock = fixture.app.window()->contentView().dock();
    dock.presenter().tapBurn();
    ASSERT_NE(dock.burnDialog(), nullptr);
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dock.burnDialog()), "burn");
    // The burn takes the waiting dialog and its request away without the user answering it.
    EXPECT_EQ(view.dialog(), nullptr);
    EXPECT_FALSE(browser->jsDialog.get().has_value());
    ASSERT_TRUE(browser->activeTab());
    // The test still holds the old tab, so its address cannot have been reused and different
    // pointers mean a different tab.
    EXPECT_NE(browser->activeTab(), asking);

    // The burnt page ran nothing after its dialog: a later page's request comes, its never.
    browser->navigate(server.baseURL() + "/witness");
    // A request that must not come cannot be waited for. Waiting for a later one gives the burnt
    // page time to send its own before the check.
    ASSERT_TRUE(iterateUntil([&] { return server.wasRequested("/witness"); }));
    EXPECT_FALSE(server.wasRequested("/after-alert"));
}

TEST(PageDialogTest, TheDialogsCheckButtonStopsAPageThatAsksAgainAndAgain)
{
    LoopbackHttpServer server;
    server.route("/loop", html(endlessAlertsPage));
    server.route("/answered", html("ok"));
    RealEngineApp fixture;
    auto browser = fixture.browser();
    // Declared after the browser, so it stops observing before the browser goes. It has to be in
    // place before the navigation, or the first alert could be missed.
    ShownDialogs shown(*browser);
    browser->navigate(server.baseURL() + "/loop");
    auto& view = fixture.pageDialog();

    ASSERT_TRUE(iterateUntil([&] { return view.dialog() != nullptr; }));
    ASSERT_NE(view.blockMoreDialogsButton(), nullptr);
    EXPECT_STREQ(gtk_check_button_get_label(GTK_CHECK_BUTTON(view.blockMoreDialogsButton())),
                 "Don't allow this page to show more dialogs");
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(view.blockMoreDialogsButton())));
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view.dialog()), "ok");
    // Waiting for the second message as well keeps the first dialog from being taken for the
    // second.
    ASSERT_TRUE(iterateUntil([&] { return shown.messages.size() == 2 && view.dialog() != nullptr; }));
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(view.blockMoreDialogsButton())))
        << "each dialog starts unticked";

    gtk_check_button_set_active(GTK_CHECK_BUTTON(view.blockMoreDialogsButton()), TRUE);
    EXPECT_TRUE(view.presenter().state.get().blocksMoreDialogs);
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view.dialog()), "ok");
    // The page runs on with every later alert answered at once: its requests keep coming, and no
    // dialog shows again.
    ASSERT_TRUE(iterateUntil([&] { return server.requestCount("/answered") > 10; }));
    EXPECT_EQ(view.dialog(), nullptr);
    EXPECT_EQ(shown.messages, (std::vector<std::string>{"Again", "Again"}));

    // Closing the tab ends the page.
    browser->closeTab(browser->activeTab()->id);
}

// The page is stuck in an alert when the window closes. run() must still return, and tearing the
// app down must not let the script go on to its next request.
TEST(PageDialogTest, ClosingTheWindowEndsTheBrowserWhileAPageAsksAgainAndAgain)
{
    LoopbackHttpServer server;
    server.route("/loop", html(endlessAlertsPage));
    server.route("/answered", html("ok"));
    server.route("/witness", html("witness"));
    // Holds the app together with the driver's progress, so that the timer's single data pointer
    // reaches all of it.
    struct Run {
        SorvaniteiOSApp app{[] { return std::make_unique<EngineShellModel>(BrowserViewModel::create()); }};
        std::string address;
        bool navigated = false;
        bool closed = false;
    };
    // Kept on the heap so that reset() below can end the app in the middle of the test. The
    // reference run is not valid after that.
    auto owned = std::make_unique<Run>();
    Run& run = *owned;
    run.address = server.baseURL() + "/loop";
    // Drives the running app: opens the page once the window is up, and closes the window (as the
    // window manager does) once the page's alert shows.
    guint driver = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto& run = *static_cast<Run*>(data);
            MainWindow* window = run.app.window();
            // The timer can fire before activation has made the window and the browser, so it
            // tries again 20 ms later.
            if (!window || !run.app.browser())
                return G_SOURCE_CONTINUE;
            // The timer keeps firing, so the two flags make sure that the page is opened once and
            // the window closed once.
            if (!run.navigated) {
                run.app.browser()->viewModel()->navigate(run.address);
                run.navigated = true;
            }
            if (!run.closed && window->pageDialog()->dialog()) {
                run.closed = true;
                window->close();
            }
            // The source stays installed even after the close, because g_source_remove below
            // expects its id to be still there.
            return G_SOURCE_CONTINUE;
        },
        &run);
    if (!g_get_prgname())
        g_set_prgname("sorvanite");
    char program[] = "sorvanite";
    // By C convention the argument list is writable and ends with a null pointer that argc does
    // not count.
    char* argv[] = {program, nullptr};
    // Blocks in the app's main loop; from here on only the driver moves the test forward, until
    // the closed window ends the run.
    int status = run.app.run(1, argv);
    g_source_remove(driver);
    EXPECT_EQ(status, EXIT_SUCCESS);
    EXPECT_TRUE(run.closed) << "the run ended only once the window was closed";
    EXPECT_TRUE(run.app.browser()->viewModel()->jsDialog.get().has_value()) << "still waiting until the engine ends";

    // The app goes as main() lets it go: the page ends before its alert is answered, so it never
    // asks for /answered; a later page's request comes meanwhile.
    owned.reset();
    // A browser of its own, made after the app has gone. Its request keeps the loop turning, which
    // gives a stray /answered the chance to arrive before it is counted.
    auto witness = BrowserViewModel::create();
    witness->navigate(server.baseURL() + "/witness");
    ASSERT_TRUE(iterateUntil([&] { return server.wasRequested("/witness"); }));
    EXPECT_EQ(server.requestCount("/answered"), 0u);
}

TEST(BurnConfirmationTest, NamesTheKeyRotationOnlyWhileTheBurnRotatesTheVaultKeys)
{
    struct Case {
        bool rotates;
        std::string_view message;
        std::string_view action;
    };
    const std::vector<Case> cases{
        {true, "Wipes tabs, cookies, downloads, RAM GitHub tokens, and rotates your Post-Quantum Vault keypair.",
         "Burn Sessions & Rotate ML-KEM-1024 Keys"},
        {false, "Wipes tabs, cookies, downloads and RAM GitHub tokens.", "Burn Sessions"},
    };
    for (const auto& each : cases) {
        // A new engine for each case keeps burns recorded in one from showing up in the next. The
        // setting is changed before tapBurn() because the texts are read after it.
        FakeShellEngine engine;
        engine.appSettings.burnRotatesVaultKeys = each.rotates;
        DockPresenter presenter(engine);
        presenter.tapBurn();
        const auto& state = presenter.state.get();
        EXPECT_EQ(DockPresenter::burnConfirmTitle, "Burn All Ephemeral Sessions?");
        EXPECT_EQ(state.burnConfirmMessage, each.message);
        EXPECT_EQ(state.burnConfirmAction, each.action);
        presenter.cancelBurn();
        // Empty after both steps, so neither opening the confirmation nor cancelling it burned
        // anything.
        EXPECT_TRUE(engine.burns.empty()) << "Cancel leaves everything as it was";
    }
}

TEST(BurnConfirmationTest, TheDocksDialogShowsTheTextsAndItsBurnRunsAManualBurn)
{
    // Filled in when the app calls the factory. The app owns the engine, so the pointer may be
    // used only while the app lives.
    FakeShellEngine* fake = nullptr;
    SorvaniteiOSApp app([&] {
        auto engine = std::make_unique<FakeShellEngine>();
        fake = engine.get();
        return engine;
    });
    ASSERT_TRUE(app.application().register_application());
    app.activate();
    auto& dock = app.window()->contentView().dock();
    dock.presenter().tapBurn();
    ASSERT_NE(dock.burnDialog(), nullptr);
    auto* dialog = ADW_MESSAGE_DIALOG(dock.burnDialog());
    EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Burn All Ephemeral Sessions?");
    // This is the label for a burn that rotates the keys, so the fake engine's settings have
    // rotation on unless a test changes them.
    EXPECT_STREQ(adw_message_dialog_get_response_label(dialog, "burn"), "Burn Sessions & Rotate ML-KEM-1024 Keys");
    EXPECT_STREQ(adw_message_dialog_get_response_label(dialog, "cancel"), "Cancel");
    adw_message_dialog_response(dialog, "burn");
    // The braces make a list with one element, false: exactly one burn ran, and it was recorded
    // with that flag.
    EXPECT_EQ(fake->burns, std::vector<bool>{false});
}

TEST(ToolsMenuTest, TheSwitchesChangeTheEnginesSessionFields)
{
    RealEngineApp fixture;
    auto browser = fixture.browser();
    auto& dock = fixture.app.window()->contentView().dock();
    using Switch = ToolsMenuPresenter::SessionSwitch;
    struct Case {
        Switch which;
        // A reference to the browser's own observable, so get() after a toggle reads the live
        // value and not a copy taken with the table.
        Observable<bool>& field;
    };
    const std::vector<Case> cases{
        {Switch::tor, browser->torEnabled},
        {Switch::hxOnly, browser->hxOnlyEnabled},
        {Switch::httpsOnly, browser->httpsOnlyEnabled},
        {Switch::spywareShield, browser->spywareShieldEnabled},
        {Switch::trackerShield, browser->trackerShieldEnabled},
    };
    // The menu reads the switches when it opens.
    dock.toolsPopover().popup();
    for (const auto& each : cases) {
        Gtk::Switch* toggle = dock.sessionSwitch(each.which);
        ASSERT_NE(toggle, nullptr);
        // The checks are relative to the value found, so the engine's defaults do not matter, and
        // switching back leaves each field as it was.
        bool before = each.field.get();
        EXPECT_EQ(toggle->get_active(), before);
        toggle->set_active(!before);
        EXPECT_EQ(each.field.get(), !before);
        toggle->set_active(before);
        EXPECT_EQ(each.field.get(), before);
    }
    dock.toolsPopover().popdown();

    // Changed elsewhere, the next opening shows the new value.
    browser->hxOnlyEnabled.set(!browser->hxOnlyEnabled.get());
    dock.toolsPopover().popup();
    EXPECT_EQ(dock.sessionSwitch(Switch::hxOnly)->get_active(), browser->hxOnlyEnabled.get());
    dock.toolsPopover().popdown();
}

TEST(ToolsMenuTest, RowsOpenTheirSheetsAndThePageRowsFindAndZoom)
{
    FakeShellEngine engine;
    engine.downloads = 3;
    ToolsMenuPresenter menu(engine);
    auto rows = menu.toolRows();
    // Settings is not among the seven. It has a row of its own, so opening all of them gives eight
    // sheets below.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.back().title, "Ephemeral Downloads (3)");
    EXPECT_EQ(rows.back().systemImage, "arrow.down.circle");
    for (const auto& row : rows)
        menu.open(row.sheet);
    menu.open(ToolsMenuPresenter::settingsRow().sheet);
    using enum BrowserShellModel::Sheet;
    // The sheets are recorded in the order of the rows, so moving a row in the menu changes this
    // list.
    EXPECT_EQ(engine.sheetsOpened, (std::vector<BrowserShellModel::Sheet>{vault, tlsInspector, spywareVerifier,
                                                                         githubToolkit, geminiAI, quantumVPN,
                                                                         downloads, settings}));
    // The rows are built on each call. The copy taken above keeps its "(3)", and a new call shows
    // the new count.
    engine.downloads = 0;
    EXPECT_EQ(menu.toolRows().back().title, "Ephemeral Downloads (0)");

    using Command = ToolsMenuPresenter::PageCommand;
    menu.run(Command::zoomIn);
    menu.run(Command::zoomOut);
    menu.run(Command::resetZoom);
    menu.run(Command::findInPage);
    // One step in and one step out are equal and opposite. The reset is counted apart and leaves
    // no delta in the list.
    EXPECT_EQ(engine.zoomDeltas, (std::vector<double>{0.15, -0.15}));
    EXPECT_EQ(engine.zoomResets, 1);
    EXPECT_TRUE(engine.findBarShown);
    std::vector<std::string_view> titles;
    for (const auto& row : ToolsMenuPresenter::switchRows())
        titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Tor SOCKS5 Routing", "Hx-Only Mode (X25519MLKEM768)",
                                                     "HTTPS-Only Mode", "MVT STIX 2.1 Spyware Shield",
                                                     "Tracker & Fingerprint Shield"}));
}

TEST(ActivityTest, KeyPressesClicksTouchesAndScrollsAreTheUsersInputAndEveryAppWindowIsWatched)
{
    // Only the start of an action counts as input: a key press does, its release does not. Pointer
    // motion, entering a window and focus changes do not count either.
    struct Case {
        GdkEventType type;
        bool input;
    };
    const std::vector<Case> cases{
        {GDK_KEY_PRESS, true},      {GDK_BUTTON_PRESS, true},   {GDK_TOUCH_BEGIN, true},
        {GDK_SCROLL, true},         {GDK_TOUCHPAD_SWIPE, true}, {GDK_TOUCHPAD_PINCH, true},
        {GDK_MOTION_NOTIFY, false}, {GDK_KEY_RELEASE, false},   {GDK_ENTER_NOTIFY, false},
        {GDK_FOCUS_CHANGE, false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ApplicationActivityTracker::isUserInput(each.type), each.input) << each.type;

    // The window and a dialog over it are both watched.
    RealEngineApp fixture;
    ASSERT_NE(fixture.app.activity(), nullptr);
    EXPECT_EQ(fixture.app.activity()->inputWatchCount(), 1u);
    JSDialogRequest request;
    request.kind = JSDialogRequest::Kind::alert;
    request.message = "Hello";
    fixture.browser()->jsDialog.set(std::move(request));
    ASSERT_NE(fixture.pageDialog().dialog(), nullptr);
    // The dialog is already up, but its watch may be added a few turns of the loop later, so the
    // count is waited for.
    ASSERT_TRUE(iterateUntil([&] { return fixture.app.activity()->inputWatchCount() == 2u; }));
    // Takes the alert down before the app is destroyed at the end of the test.
    fixture.pageDialog().presenter().dismissJSDialogCancelled();
}
