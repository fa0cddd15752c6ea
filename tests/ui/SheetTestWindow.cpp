#include "SheetTestWindow.h"

#include "MainLoop.h"

#include <adwaita.h>
#include <gtkmm/init.h>

#include <gtkmm/snapshot.h>
#include <gtkmm/widgetpaintable.h>

namespace sorvanite::test {

void initializeToolkit()
{
    static const bool started = [] {
        gtk_init();
        adw_init();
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
    m_window.set_default_size(420, 760);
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
    iterateUntil([&] { return sheet.get_mapped() && sheet.get_width() > 0; });
    waitForFrame();
}

void SheetTestWindow::waitForFrame()
{
    bool painted = false;
    m_window.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        painted = true;
        return false;
    });
    iterateUntil([&] { return painted; });
}

void SheetTestWindow::removeSheet()
{
    m_window.unset_child();
}

std::filesystem::path SheetTestWindow::savePicture(const std::string& name)
{
    auto paintable = Gtk::WidgetPaintable::create(m_window);
    const int width = m_window.get_width();
    const int height = m_window.get_height();
    auto snapshot = Gtk::Snapshot::create();
    paintable->snapshot(snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_to_node(snapshot->gobj());
    if (!node)
        return {};
    auto file = std::filesystem::current_path() / name;
    graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(m_window.gobj())), node, &area);
    gsk_render_node_unref(node);
    bool saved = texture && gdk_texture_save_to_png(texture, file.c_str());
    if (texture)
        g_object_unref(texture);
    return saved ? file : std::filesystem::path{};
}

void click(Gtk::Button& button)
{
    g_signal_emit_by_name(button.gobj(), "clicked");
}

} // namespace sorvanite::test
