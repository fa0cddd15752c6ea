/*
 * Hides the app's other windows while the privacy cover shows and presents them again when it
 * goes. The cover's state drives `hideOthers` and `showHidden`; in between, a visibility handler
 * on each toplevel catches windows that appear and queues one idle call to `hideOthers`.
 * `m_hidden` remembers what was hidden without keeping it alive. The GTK callbacks carry a raw
 * pointer to this object, so the destructor takes them all back.
 */
#include "views/CoveredWindows.h"

#include <vector>

namespace sorvanite {

namespace {

// Whether `window` is still one of the process's windows (not destroyed by its owner meanwhile).
bool isToplevel(GListModel* toplevels, GtkWindow* window)
{
    bool found = false;
    for (guint index = 0; index < g_list_model_get_n_items(toplevels) && !found; ++index) {
        auto* each = g_list_model_get_item(toplevels, index);
        found = each == window;
        g_object_unref(each);
    }
    return found;
}

} // namespace

CoveredWindows::CoveredWindows(Gtk::Application& application, Gtk::Window& mainWindow, PrivacyCoverPresenter& cover)
    : m_application(application)
    , m_mainWindow(mainWindow)
    , m_toplevels(gtk_window_get_toplevels())
{
    m_toplevelsHandler = g_signal_connect(m_toplevels, "items-changed", G_CALLBACK(toplevelsChanged), this);
    watchToplevels();
    m_observation = cover.state.observe([this](const PrivacyCoverState& state) {
        m_covering = state.showPrivacyCover;
        if (m_covering)
            hideOthers();
        else
            showHidden();
    });
}

CoveredWindows::~CoveredWindows()
{
    m_observation.cancel();
    // A queued idle call holds this object's pointer; 0 means that none is queued.
    if (m_pendingHide != 0)
        g_source_remove(m_pendingHide);
    g_signal_handler_disconnect(m_toplevels, m_toplevelsHandler);
    for (auto& [window, handler] : m_watched) {
        g_signal_handler_disconnect(window, handler);
        g_object_weak_unref(G_OBJECT(window), windowFinalized, this);
    }
    // GObject keeps the address of each weak reference, so they are cleared before the list frees
    // their memory.
    for (auto& window : m_hidden)
        g_weak_ref_clear(&window);
}

void CoveredWindows::toplevelsChanged(GListModel*, guint, guint, guint, gpointer self)
{
    static_cast<CoveredWindows*>(self)->watchToplevels();
}

void CoveredWindows::windowFinalized(gpointer self, GObject* window)
{
    static_cast<CoveredWindows*>(self)->m_watched.erase(reinterpret_cast<GtkWindow*>(window));
}

void CoveredWindows::watchToplevels()
{
    for (guint index = 0; index < g_list_model_get_n_items(m_toplevels); ++index) {
        auto* window = GTK_WINDOW(g_list_model_get_item(m_toplevels, index));
        if (!m_watched.contains(window)) {
            m_watched[window] = g_signal_connect(window, "notify::visible", G_CALLBACK(visibilityChanged), this);
            g_object_weak_ref(G_OBJECT(window), windowFinalized, this);
        }
        g_object_unref(window);
    }
}

void CoveredWindows::visibilityChanged(GObject* window, GParamSpec*, gpointer self)
{
    auto* covered = static_cast<CoveredWindows*>(self);
    // Hiding a window also sends this signal; the visibility test keeps `hideOthers` from queueing
    // itself again.
    if (!covered->m_covering || covered->m_pendingHide != 0 || !gtk_widget_get_visible(GTK_WIDGET(window)))
        return;
    // A window shown while the cover lies: hidden before it is drawn, outside its own show.
    covered->m_pendingHide = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
            auto* covered = static_cast<CoveredWindows*>(self);
            // The source ends with this call, so its id is dropped: a stale one would block later
            // hides and be removed again in the destructor.
            covered->m_pendingHide = 0;
            // The cover may have gone since the call was queued.
            if (covered->m_covering)
                covered->hideOthers();
            return G_SOURCE_REMOVE;
        },
        covered, nullptr);
}

bool CoveredWindows::isOtherWindowOfTheApp(GtkWindow* window) const
{
    if (window == m_mainWindow.gobj())
        return false;
    // A dialog with no application of its own counts through the window it is transient for.
    for (GtkWindow* each = window; each; each = gtk_window_get_transient_for(each)) {
        if (gtk_window_get_application(each) == m_application.gobj())
            return true;
    }
    return false;
}

void CoveredWindows::hideOthers()
{
    std::vector<GtkWindow*> shown;
    for (guint index = 0; index < g_list_model_get_n_items(m_toplevels); ++index) {
        auto* window = GTK_WINDOW(g_list_model_get_item(m_toplevels, index));
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && isOtherWindowOfTheApp(window))
            shown.push_back(window);
        g_object_unref(window);
    }
    // Hidden after the walk: hiding may change the list.
    for (GtkWindow* window : shown) {
        // Initialised inside its list node, because a weak reference must not be moved by plain
        // copying once it is set.
        g_weak_ref_init(&m_hidden.emplace_back(), window);
        gtk_widget_set_visible(GTK_WIDGET(window), false);
    }
}

void CoveredWindows::showHidden()
{
    // The list's nodes keep their places when it is moved, and so the weak references theirs.
    auto hidden = std::move(m_hidden);
    // A moved-from list is not guaranteed to be empty, and `hiddenCount` reads its size.
    m_hidden.clear();
    for (auto& reference : hidden) {
        if (auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&reference))) {
            // A destroyed window can live on while something still holds a reference to it; it has
            // left the toplevel list and is not presented.
            if (isToplevel(m_toplevels, window))
                gtk_window_present(window);
            g_object_unref(window);
        }
        g_weak_ref_clear(&reference);
    }
}

} // namespace sorvanite
