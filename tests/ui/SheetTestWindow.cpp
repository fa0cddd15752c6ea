/*
 * Puts a widget into a real GTK window for the tests and renders it to PNG files. present() makes
 * the sheet the window's child and runs the main loop until the sheet has a size and a frame has
 * begun. A picture is made by resizing the window, waiting for its frames, snapshotting the widget
 * into a render node and rendering that node with the window's own renderer.
 */
#include "SheetTestWindow.h"

#include "MainLoop.h"

#include "support/TestPaths.h"
#include "views/MainWindow.h"

#include <adwaita.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <gtkmm/init.h>

#include <gtkmm/snapshot.h>
#include <gtkmm/widgetpaintable.h>

namespace sorvanite::test {
namespace {

void waitForFrameOf(Gtk::Widget& widget)
{
    bool painted = false;
    // The tick comes in the frame clock's update phase, before that frame's layout and paint.
    // Returning false removes the callback after its first run.
    widget.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        painted = true;
        return false;
    });
    iterateUntil([&] { return painted; });
}

} // namespace

void initializeToolkit()
{
    static const bool started = [] {
        // The app's program name, which GApplication gives the app as it runs: the file chooser
        // records a saved file as the app's in the recently used files, under that name.
        g_set_prgname("sorvanite");
        gtk_init();
        adw_init();
        // gtk_init() is the C call and knows nothing of gtkmm, whose wrapper types are registered
        // here before C++ widgets are made.
        Gtk::init_gtkmm_internals();
        // The app is dark only; its sheets are drawn for that.
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
        return true;
    }();
    (void)started;
}

SheetTestWindow::SheetTestWindow()
{
    initializeToolkit();
    m_style.setAccentColor("#22D3EE");
    m_window.set_default_size(MainWindow::defaultWidth, MainWindow::defaultHeight);
}

SheetTestWindow::~SheetTestWindow()
{
    m_window.unset_child();
    m_window.hide();
}

void SheetTestWindow::present(Gtk::Widget& sheet)
{
    m_window.set_child(sheet);
    m_window.present();
    // A mapped widget still has width 0 until its first allocation, so both conditions are needed.
    iterateUntil([&] { return sheet.get_mapped() && sheet.get_width() > 0; });
    waitForFrame();
}

void SheetTestWindow::waitForFrame()
{
    waitForFrameOf(m_window);
}

void SheetTestWindow::removeSheet()
{
    m_window.unset_child();
}

namespace {

constexpr int narrowWidth = 400;

// Gives the shown `window` the size `width` by `height` and waits until it has been drawn so.
// Returns false when its content needs more width than that.
bool resize(Gtk::Window& window, int width, int height)
{
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    window.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    window.set_default_size(width, height);
    // GTK does not make a window narrower than its content's minimum. With a minimum of 450 and a
    // width of 400 the wait is for 450, which can be reached, and the function returns false.
    int expected = std::max(width, minimum);
    iterateUntil([&] { return window.get_width() == expected && window.get_height() == height; });
    waitForFrameOf(window);
    // As a tick precedes its frame's painting, the second tick shows that the frame begun by the
    // first is over.
    waitForFrameOf(window);
    return minimum <= width;
}

std::filesystem::path drawInto(Gtk::Window& window, Gtk::Widget& content, const std::string& name)
{
    auto paintable = Gtk::WidgetPaintable::create(content);
    const int width = content.get_width();
    const int height = content.get_height();
    auto snapshot = Gtk::Snapshot::create();
    paintable->snapshot(snapshot, width, height);
    // The node is null when the content drew nothing. Otherwise the caller owns it and releases it
    // after rendering.
    GskRenderNode* node = gtk_snapshot_to_node(snapshot->gobj());
    if (!node)
        return {};
    auto file = testProgramDirectory() / name;
    graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &area);
    gsk_render_node_unref(node);
    bool saved = texture && gdk_texture_save_to_png(texture, file.c_str());
    if (texture)
        g_object_unref(texture);
    return saved ? file : std::filesystem::path{};
}

std::string narrowName(const std::string& name)
{
    // "report.png" becomes "report-400.png".
    std::filesystem::path path(name);
    return path.stem().string() + "-" + std::to_string(narrowWidth) + path.extension().string();
}

} // namespace

std::filesystem::path savePictures(Gtk::Window& window, Gtk::Widget& content, const std::string& name)
{
    int width = 0;
    int height = 0;
    // Kept so that the last resize() can restore it.
    window.get_default_size(width, height);
    const int defaultHeight = MainWindow::defaultHeight;
    EXPECT_TRUE(resize(window, MainWindow::defaultWidth, defaultHeight)) << name;
    auto file = drawInto(window, content, name);
    EXPECT_TRUE(resize(window, narrowWidth, defaultHeight))
        << name << ": the screen does not fit " << narrowWidth << " wide";
    EXPECT_FALSE(drawInto(window, content, narrowName(name)).empty()) << narrowName(name);
    resize(window, width, height);
    return file;
}

std::filesystem::path SheetTestWindow::savePicture(const std::string& name)
{
    return savePictures(m_window, m_window, name);
}

void click(Gtk::Button& button)
{
    // The handlers have run when this returns, and the button's sensitivity is not consulted.
    g_signal_emit_by_name(button.gobj(), "clicked");
}

} // namespace sorvanite::test
