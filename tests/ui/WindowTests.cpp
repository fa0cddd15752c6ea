#include "FakeShellEngine.h"
#include "support/LoopbackHttpServer.h"
#include "MainLoop.h"
#include "engine/BrowserViewModel.h"
#include "views/EngineShellModel.h"
#include "views/SorvaniteiOSApp.h"

#include <filesystem>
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
    ASSERT_TRUE(app.application().register_application());
    app.activate();
    ASSERT_NE(app.window(), nullptr);
}

// Draws `widget` as it is now into a PNG file.
bool savePng(Gtk::Widget& widget, const std::filesystem::path& file)
{
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    int width = widget.get_width();
    int height = widget.get_height();
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool saved = false;
    if (node) {
        GskRenderer* renderer = gtk_native_get_renderer(widget.get_native()->gobj());
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
        saved = gdk_texture_save_to_png(texture, file.c_str());
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return saved;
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
               !webkit_web_view_is_loading(view);
    }));

    EXPECT_EQ(content.page().shownWebView(), GTK_WIDGET(tab->webView()));
    EXPECT_EQ(content.securityBar().badgeText().raw(), tab->tlsStatusText.get());
    EXPECT_EQ(content.dock().tabCountText().raw(), "1");
    EXPECT_FALSE(content.progressLine().showsProgress());
    EXPECT_FALSE(app.window()->privacyCover().covering());

    // The picture goes next to the test's binary (the build folder), never into the sources.
    auto picture = std::filesystem::current_path() / "ui-start-page.png";
    ASSERT_TRUE(savePng(*app.window(), picture));
    EXPECT_GT(std::filesystem::file_size(picture), 1000u);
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
    field.activate();
    EXPECT_TRUE(iterateUntil([&] { return tab->urlString.get().find(address.substr(7)) != std::string::npos; }))
        << tab->urlString.get();
}

TEST(MainWindowTest, TheAddressFieldHandsItsTextToNavigateUnchanged)
{
    FakeShellEngine* fake = nullptr;
    SorvaniteiOSApp app([&] {
        auto engine = std::make_unique<FakeShellEngine>();
        fake = engine.get();
        return engine;
    });
    launch(app);
    auto& field = app.window()->contentView().dock().addressField();
    field.set_text("cve 2024");
    field.activate();
    EXPECT_EQ(fake->navigations, std::vector<std::string>{"cve 2024"});

    // A change from the view model shows in the field.
    fake->setAddressText("https://example.org/");
    EXPECT_EQ(field.get_text().raw(), "https://example.org/");
}

TEST(PrivacyCoverTest, CoversTheWindowWhileAnotherWindowIsActiveButNotForTheAppsOwnDialog)
{
    FakeShellEngine* fake = nullptr;
    SorvaniteiOSApp app([&] {
        auto engine = std::make_unique<FakeShellEngine>();
        fake = engine.get();
        return engine;
    });
    launch(app);
    auto* window = app.window();
    auto& cover = window->privacyCover();
    auto settledWith = [&](GtkWindow* active) {
        return activeToplevel() == active && !app.activity()->settling();
    };
    ASSERT_TRUE(iterateUntil([&] { return settledWith(GTK_WINDOW(window->gobj())); }));
    EXPECT_FALSE(cover.covering()) << "the launch shows no cover";
    EXPECT_EQ(fake->idleChecks, 0) << "and runs no idle check";

    // A window that is not the app's (it stands for another program) takes the focus.
    Gtk::Window other;
    other.set_default_size(200, 100);
    other.present();
    ASSERT_TRUE(iterateUntil([&] { return settledWith(other.gobj()); }));
    EXPECT_TRUE(cover.covering());
    EXPECT_EQ(fake->idleChecks, 0);

    window->present();
    ASSERT_TRUE(iterateUntil([&] { return settledWith(GTK_WINDOW(window->gobj())); }));
    EXPECT_FALSE(cover.covering());
    EXPECT_EQ(fake->idleChecks, 1) << "returning runs the idle auto-burn check once";

    // The app's own dialog (the burn confirmation) takes the focus: still the app.
    window->contentView().dock().presenter().tapBurn();
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(iterateUntil([&] {
        dialog = activeToplevel();
        return dialog && dialog != GTK_WINDOW(window->gobj()) && !app.activity()->settling();
    }));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window->gobj()));
    EXPECT_FALSE(cover.covering());
    EXPECT_EQ(fake->idleChecks, 1);
    other.hide();
}
