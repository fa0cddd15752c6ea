#include "FakeShellEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestPaths.h"
#include "MainLoop.h"
#include "base/AddressLength.h"
#include "engine/BrowserViewModel.h"
#include "views/EngineShellModel.h"
#include "views/SorvaniteiOSApp.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

using namespace sorvanite;
using sorvanite::test::FakeShellEngine;
using sorvanite::test::iterateUntil;

namespace {

std::unique_ptr<ShellEngine> makeRealEngine()
{
    return std::make_unique<EngineShellModel>(BrowserViewModel::create());
}

// Starts the application as its launch would (start-up, then activation) without entering
// its own main loop, which the test runs itself.
void launch(SorvaniteiOSApp& app)
{
    // The program's name, which GApplication gives the app as it runs it.
    if (!g_get_prgname())
        g_set_prgname("sorvanite");
    ASSERT_TRUE(app.application().register_application());
    app.activate();
    ASSERT_NE(app.window(), nullptr);
}

// The app over a fake engine, launched.
struct FakeEngineApp {
    FakeShellEngine* fake = nullptr;
    SorvaniteiOSApp app{[this] {
        auto engine = std::make_unique<FakeShellEngine>();
        fake = engine.get();
        return engine;
    }};

    FakeEngineApp() { launch(app); }
};

// Draws the window's content into a PNG file, right after the window's next frame has been
// painted (when every widget has a current allocation).
bool savePng(Gtk::Window& window, const std::filesystem::path& file)
{
    struct Capture {
        Gtk::Window& window;
        std::filesystem::path file;
        std::optional<bool> saved;
    } capture{window, file, std::nullopt};
    auto afterPaint = +[](GdkFrameClock*, gpointer data) {
        auto& capture = *static_cast<Capture*>(data);
        if (capture.saved)
            return;
        Gtk::Widget* content = capture.window.get_child();
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gtk_widget_snapshot_child(GTK_WIDGET(capture.window.gobj()), content->gobj(), snapshot);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        capture.saved = false;
        if (!node)
            return;
        GskRenderer* renderer = gtk_native_get_renderer(capture.window.get_native()->gobj());
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(content->get_width()),
                                                    static_cast<float>(content->get_height()));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
        capture.saved = gdk_texture_save_to_png(texture, capture.file.c_str());
        g_object_unref(texture);
        gsk_render_node_unref(node);
    };
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), &capture);
    window.queue_draw();
    iterateUntil([&] { return capture.saved.has_value(); });
    g_signal_handler_disconnect(clock, handler);
    return capture.saved.value_or(false);
}

// The toplevel that has the focus, if any.
GtkWindow* activeToplevel()
{
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* active = nullptr;
    for (guint index = 0; index < g_list_model_get_n_items(toplevels) && !active; ++index) {
        auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, index));
        if (gtk_window_is_active(window))
            active = window;
        g_object_unref(window);
    }
    return active;
}

// `active` has the focus and the app's activity tracker has settled on it.
bool settledOn(SorvaniteiOSApp& app, GtkWindow* active)
{
    return activeToplevel() == active && !app.activity()->settling();
}

// Taps the dock's burn button and waits until its confirmation, a dialog of the app's own, has the
// focus and the activity tracker has settled; the dialog, or null when it never came.
GtkWindow* openBurnConfirmation(SorvaniteiOSApp& app)
{
    GtkWindow* mainWindow = GTK_WINDOW(app.window()->gobj());
    app.window()->contentView().dock().presenter().tapBurn();
    GtkWindow* dialog = nullptr;
    bool shown = iterateUntil([&] {
        dialog = activeToplevel();
        return dialog && dialog != mainWindow && !app.activity()->settling();
    });
    return shown ? dialog : nullptr;
}

// The width the page in `view` is laid out for, once it has drawn two frames at that width; -1
// when the script gives no number.
int pageWidthAfterTwoFrames(WebKitWebView* view)
{
    struct Answer {
        std::optional<int> width;
    } answer;
    webkit_web_view_call_async_javascript_function(
        view, "return await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(innerWidth))));",
        -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto& answer = *static_cast<Answer*>(data);
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            answer.width = value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : -1;
            if (value)
                g_object_unref(value);
        },
        &answer);
    iterateUntil([&] { return answer.width.has_value(); });
    return answer.width.value_or(-1);
}

} // namespace

TEST(MainWindowTest, OpensOnTheStartPageWithTheActiveTabsOwnWebView)
{
    SorvaniteiOSApp app(makeRealEngine);
    launch(app);
    auto& engine = dynamic_cast<EngineShellModel&>(*app.browser());
    auto tab = engine.browser().activeTab();
    ASSERT_TRUE(tab);
    auto& content = app.window()->contentView();
    ASSERT_TRUE(iterateUntil([&] {
        WebKitWebView* view = tab->webView();
        return app.window()->get_mapped() && tab->isStartPage.get() && webkit_web_view_get_uri(view) &&
               !webkit_web_view_is_loading(view) && !tab->isLoading.get();
    }));

    EXPECT_EQ(content.page().shownWebView(), GTK_WIDGET(tab->webView()));
    EXPECT_EQ(content.securityBar().badgeText().raw(), tab->tlsStatusText.get());
    EXPECT_EQ(content.dock().tabCountText().raw(), "1");
    EXPECT_FALSE(content.progressLine().showsProgress());
    EXPECT_FALSE(app.window()->privacyCover().covering());

    // The picture goes next to the test's binary (the build folder), never into the sources: at
    // the window's default size, then as narrow as a phone.
    auto picture = sorvanite::test::testProgramDirectory() / "ui-start-page.png";
    ASSERT_TRUE(savePng(*app.window(), picture));
    EXPECT_GT(std::filesystem::file_size(picture), 1000u);
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    app.window()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    EXPECT_LE(minimum, 400) << "the window cannot be made as narrow as a phone";
    app.window()->set_default_size(400, MainWindow::defaultHeight);
    ASSERT_TRUE(iterateUntil([&] { return app.window()->get_width() == std::max(400, minimum); }));
    // The page has been laid out, and drawn, for its new width.
    GtkWidget* page = GTK_WIDGET(tab->webView());
    ASSERT_TRUE(iterateUntil([&] { return pageWidthAfterTwoFrames(tab->webView()) == gtk_widget_get_width(page); }));
    auto narrow = sorvanite::test::testProgramDirectory() / "ui-start-page-400.png";
    ASSERT_TRUE(savePng(*app.window(), narrow));
    EXPECT_GT(std::filesystem::file_size(narrow), 1000u);
}

TEST(MainWindowTest, SubmittingTheAddressFieldNavigatesTheActiveTab)
{
    test::LoopbackHttpServer server;
    server.route("/hello", {200, "<!doctype html><title>Hello</title><p>hello", {{"Content-Type", "text/html"}}});
    SorvaniteiOSApp app(makeRealEngine);
    launch(app);
    auto& engine = dynamic_cast<EngineShellModel&>(*app.browser());
    auto tab = engine.browser().activeTab();
    ASSERT_TRUE(tab);

    auto& field = app.window()->contentView().dock().addressField();
    std::string address = server.baseURL() + "/hello";
    field.set_text(address);
    EXPECT_EQ(engine.browser().addressText.get(), address) << "the field is bound to the view model's text";
    g_signal_emit_by_name(field.gobj(), "activate");
    EXPECT_TRUE(iterateUntil([&] { return tab->urlString.get().find(address.substr(7)) != std::string::npos; }))
        << tab->urlString.get();
}

TEST(MainWindowTest, TheAddressFieldHandsItsTextToNavigateUnchanged)
{
    FakeEngineApp launched;
    auto& app = launched.app;
    auto* fake = launched.fake;
    auto& field = app.window()->contentView().dock().addressField();
    field.set_text("cve 2024");
    g_signal_emit_by_name(field.gobj(), "activate");
    EXPECT_EQ(fake->navigations, std::vector<std::string>{"cve 2024"});

    // A change from the view model shows in the field.
    fake->setAddressText("https://example.org/");
    EXPECT_EQ(field.get_text().raw(), "https://example.org/");
}

// The field shows an address of ordinary length as it is and a long one cut short; submitted
// unedited, it hands over the whole address the view model keeps, and edited, the text as edited.
// It never holds more than it shows: a longer text typed or pasted in goes whole to the view model.
TEST(MainWindowTest, TheAddressFieldShowsALongAddressCutShortAndSubmitsItWhole)
{
    FakeEngineApp launched;
    auto& app = launched.app;
    auto* fake = launched.fake;
    auto& field = app.window()->contentView().dock().addressField();
    EXPECT_EQ(static_cast<std::size_t>(field.get_max_length()), AddressLength::shownMaximum);
    auto characters = [&field] { return static_cast<std::size_t>(g_utf8_strlen(field.get_text().c_str(), -1)); };
    for (std::size_t length : {std::size_t(40), AddressLength::shownMaximum, AddressLength::shownMaximum + 1,
                               std::size_t(1) << 20, AddressLength::maximum, std::size_t(10) << 20}) {
        SCOPED_TRACE("an address of " + std::to_string(length) + " bytes");
        std::string address = "https://example.org/?";
        address.append(length - address.size(), 'a');
        fake->setAddressText(address);
        EXPECT_EQ(characters(), std::min(length, AddressLength::shownMaximum));
        EXPECT_TRUE(field.get_text().raw() == AddressLength::shown(address));
        EXPECT_TRUE(fake->address == address) << "the view model keeps the whole address";

        fake->navigations.clear();
        g_signal_emit_by_name(field.gobj(), "activate");
        ASSERT_EQ(fake->navigations.size(), 1u);
        EXPECT_TRUE(fake->navigations[0] == address) << "submitted unedited, the whole address";

        // An edit replaces it with the text as edited.
        std::string edited = field.get_text().raw().substr(0, 30) + "b";
        field.set_text(edited);
        EXPECT_EQ(fake->address, edited);
    }
    // A longer text pasted or typed in goes whole to the view model (which refuses to load it
    // beyond the longest address), and the field shows it cut short.
    std::string pasted(std::size_t(10) << 20, 'c');
    field.set_text(pasted);
    ASSERT_TRUE(iterateUntil([&] { return fake->address == pasted; }));
    EXPECT_EQ(characters(), AddressLength::shownMaximum);
    EXPECT_TRUE(field.get_text().raw() == AddressLength::shown(pasted));
    fake->navigations.clear();
    g_signal_emit_by_name(field.gobj(), "activate");
    ASSERT_EQ(fake->navigations.size(), 1u);
    EXPECT_TRUE(fake->navigations[0] == pasted);
}

TEST(PrivacyCoverTest, CoversTheWindowWhileAnotherWindowIsActiveButNotForTheAppsOwnDialog)
{
    FakeEngineApp launched;
    auto& app = launched.app;
    auto* fake = launched.fake;
    auto* window = app.window();
    auto& cover = window->privacyCover();
    ASSERT_TRUE(iterateUntil([&] { return settledOn(app, GTK_WINDOW(window->gobj())); }));
    EXPECT_FALSE(cover.covering()) << "the launch shows no cover";
    EXPECT_EQ(fake->idleChecks, 0) << "and runs no idle check";

    // A window that is not the app's (it stands for another program) takes the focus.
    Gtk::Window other;
    other.set_default_size(200, 100);
    other.present();
    ASSERT_TRUE(iterateUntil([&] { return settledOn(app, other.gobj()); }));
    EXPECT_TRUE(cover.covering());
    EXPECT_EQ(fake->idleChecks, 0);

    window->present();
    ASSERT_TRUE(iterateUntil([&] { return settledOn(app, GTK_WINDOW(window->gobj())); }));
    EXPECT_FALSE(cover.covering());
    EXPECT_EQ(fake->idleChecks, 1) << "returning runs the idle auto-burn check once";

    // The app's own dialog (the burn confirmation) takes the focus: still the app.
    GtkWindow* dialog = openBurnConfirmation(app);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window->gobj()));
    EXPECT_FALSE(cover.covering());
    EXPECT_EQ(fake->idleChecks, 1);
    other.hide();
}

TEST(PrivacyCoverTest, TheAppsOtherWindowsAreHiddenWhileTheCoverShowsAndComeBackAfter)
{
    FakeEngineApp launched;
    auto& app = launched.app;
    auto* fake = launched.fake;
    auto* window = app.window();
    auto& cover = window->privacyCover();
    ASSERT_TRUE(iterateUntil([&] { return settledOn(app, GTK_WINDOW(window->gobj())); }));

    // The burn confirmation stands for every dialog of the app (page dialogs, share, vault prompts).
    GtkWindow* dialog = openBurnConfirmation(app);
    ASSERT_NE(dialog, nullptr);
    g_object_ref(dialog);
    ASSERT_FALSE(cover.covering());

    Gtk::Window other;
    other.set_default_size(200, 100);
    other.present();
    ASSERT_TRUE(iterateUntil([&] { return settledOn(app, other.gobj()); }));
    EXPECT_TRUE(cover.covering());
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(dialog))) << "the dialog's text is not left in sight";
    EXPECT_EQ(app.coveredWindows()->hiddenCount(), 1u);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(other.gobj()))) << "another program's window is not the app's";

    window->present();
    ASSERT_TRUE(iterateUntil([&] {
        return !cover.covering() && gtk_widget_get_visible(GTK_WIDGET(dialog)) && !app.activity()->settling();
    }));
    EXPECT_EQ(app.coveredWindows()->hiddenCount(), 0u);
    EXPECT_TRUE(fake->burns.empty()) << "hiding answered nothing";
    g_object_unref(dialog);
    other.hide();
}

TEST(MainWindowTest, FileChoosersRecordNothingInTheRecentlyUsedFiles)
{
    FakeEngineApp launched;
    gboolean enabled = TRUE;
    g_object_get(gtk_settings_get_default(), "gtk-recent-files-enabled", &enabled, nullptr);
    EXPECT_FALSE(enabled);

    // What a file chooser does with a picked or saved file.
    GtkRecentManager* recent = gtk_recent_manager_get_default();
    bool changed = false;
    gulong handler = g_signal_connect(recent, "changed", G_CALLBACK(+[](GtkRecentManager*, gpointer flag) {
        *static_cast<bool*>(flag) = true;
    }), &changed);
    const char* picked = "file:///tmp/wg-companion-with-private-key.conf";
    gtk_recent_manager_add_item(recent, picked);
    ASSERT_TRUE(iterateUntil([&] { return changed; }));
    g_signal_handler_disconnect(recent, handler);
    EXPECT_FALSE(gtk_recent_manager_has_item(recent, picked));
    std::ifstream stored(std::filesystem::path(g_get_user_data_dir()) / "recently-used.xbel");
    std::string content((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("wg-companion"), std::string::npos) << content;
}

namespace {

// Counts how often a widget is put into or taken out of a container.
struct ParentChanges {
    explicit ParentChanges(GtkWidget* widget)
        : widget(widget)
        , handler(g_signal_connect(widget, "notify::parent", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) {
                                       ++*static_cast<int*>(count);
                                   }),
                                   &count))
    {
    }
    ~ParentChanges() { g_signal_handler_disconnect(widget, handler); }
    GtkWidget* widget;
    int count = 0;
    gulong handler;
};

} // namespace

TEST(IsolatedWebViewTest, SwitchingTabsMovesTheTabsOwnWebViewsAndOtherChangesLeaveThemInPlace)
{
    FakeEngineApp launched;
    auto& app = launched.app;
    auto* fake = launched.fake;
    // Two tabs' web views, held the way their tabs hold them.
    GtkWidget* first = GTK_WIDGET(g_object_ref_sink(webkit_web_view_new()));
    GtkWidget* second = GTK_WIDGET(g_object_ref_sink(webkit_web_view_new()));
    auto& page = app.window()->contentView().page();
    {
        ParentChanges firstMoves(first);
        fake->webView = first;
        fake->changed();
        EXPECT_EQ(page.shownWebView(), first);
        EXPECT_EQ(firstMoves.count, 1);

        // A toast changes the screen but not the tab: the web view stays where it is.
        fake->toast = "Zoom: 115%";
        fake->changed();
        EXPECT_EQ(page.shownWebView(), first);
        EXPECT_EQ(firstMoves.count, 1);

        fake->webView = second;
        fake->changed();
        EXPECT_EQ(page.shownWebView(), second);
        EXPECT_EQ(gtk_widget_get_parent(first), nullptr) << "the previous tab's web view leaves the screen";
        EXPECT_EQ(G_OBJECT(first)->ref_count, 1u) << "and lives on in its tab only";

        fake->webView = first;
        fake->changed();
        EXPECT_EQ(page.shownWebView(), first);
        EXPECT_EQ(gtk_widget_get_first_child(GTK_WIDGET(page.gobj())), first);
        EXPECT_EQ(gtk_widget_get_next_sibling(first), nullptr) << "one web view at a time";
    }
    fake->webView = nullptr;
    fake->changed();
    EXPECT_EQ(page.shownWebView(), nullptr);
    g_object_unref(first);
    g_object_unref(second);
}

TEST(MainWindowTest, ReloadShortcutsRunReloadOrStopAndTheThemeRetintsAtOnce)
{
    FakeEngineApp launched;
    auto& app = launched.app;
    auto* fake = launched.fake;
    auto accels = app.application().get_accels_for_action("win.reload");
    EXPECT_EQ(std::vector<Glib::ustring>(accels.begin(), accels.end()),
              (std::vector<Glib::ustring>{"F5", "<Control>r"}));
    app.window()->activate_action("win.reload");
    EXPECT_EQ(fake->reloads, 1);

    EXPECT_EQ(app.style()->accentColor(), "#22D3EE");
    fake->accent = "#F59E0B";
    fake->changed();
    EXPECT_EQ(app.style()->accentColor(), "#F59E0B");
}

