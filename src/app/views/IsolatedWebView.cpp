#include "views/IsolatedWebView.h"

namespace sorvanite {
namespace {

// Takes `widget` out of whatever holds it. Boxes and overlays keep their children in lists of
// their own; any other parent is left by unparenting.
void removeFromParent(GtkWidget* widget)
{
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent)
        return;
    if (GTK_IS_BOX(parent))
        gtk_box_remove(GTK_BOX(parent), widget);
    else if (GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) == widget)
        gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
    else
        gtk_widget_unparent(widget);
}

} // namespace

IsolatedWebView::IsolatedWebView() : Gtk::Box(Gtk::Orientation::VERTICAL)
{
    add_css_class("sorvanite-navy");
    set_hexpand(true);
    set_vexpand(true);
}

IsolatedWebView::~IsolatedWebView()
{
    // The web view belongs to its tab, which may outlive the window.
    detachShown();
}

GtkWidget* IsolatedWebView::shownWebView() const
{
    return gtk_widget_get_first_child(const_cast<GtkWidget*>(GTK_WIDGET(gobj())));
}

void IsolatedWebView::detachShown()
{
    while (GtkWidget* child = shownWebView())
        gtk_box_remove(gobj(), child);
}

void IsolatedWebView::update(GtkWidget* webView, std::function<void()> onRefresh)
{
    m_onRefresh = std::move(onRefresh);
    if (shownWebView() == webView)
        return;
    detachShown();
    if (!webView)
        return;
    // Held across the move, so that leaving its old parent can never drop the last reference.
    g_object_ref(webView);
    removeFromParent(webView);
    gtk_widget_set_hexpand(webView, TRUE);
    gtk_widget_set_vexpand(webView, TRUE);
    gtk_box_append(gobj(), webView);
    g_object_unref(webView);
}

void IsolatedWebView::refresh()
{
    if (m_onRefresh)
        m_onRefresh();
}

} // namespace sorvanite
