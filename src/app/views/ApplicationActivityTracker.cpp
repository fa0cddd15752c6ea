/*
 * Turns GTK's window signals into settled reports of whether the app is active. Signals of the
 * toplevel list and of each window keep `m_watched` current and start one timeout, after which
 * `settle` reads the state of that moment and calls `m_report` if the phase differs from the last
 * one reported. Input takes a shorter path: a controller on each window calls `m_userInput` at
 * once. The callbacks carry a raw pointer to the tracker, so the destructor has to undo every
 * registration.
 */
#include "views/ApplicationActivityTracker.h"

#include <glibmm/main.h>

namespace sorvanite {

ApplicationActivityTracker::ApplicationActivityTracker(Gtk::Application& application,
                                                       std::function<void(ScenePhase)> report,
                                                       std::function<void()> userInput)
    : m_application(application)
    , m_report(std::move(report))
    , m_userInput(std::move(userInput))
    , m_toplevels(gtk_window_get_toplevels())
{
    m_toplevelsHandler = g_signal_connect(m_toplevels, "items-changed", G_CALLBACK(toplevelsChanged), this);
    // Windows that already exist cause no "items-changed", so they are picked up here.
    watchToplevels();
}

ApplicationActivityTracker::~ApplicationActivityTracker()
{
    // The timeout's lambda captures `this` and must not outlive it.
    m_pending.disconnect();
    g_signal_handler_disconnect(m_toplevels, m_toplevelsHandler);
    for (auto& [window, watch] : m_watched) {
        g_signal_handler_disconnect(window, watch.activityHandler);
        g_signal_handler_disconnect(window, watch.mapHandler);
        g_signal_handler_disconnect(window, watch.unmapHandler);
        if (watch.inputController)
            gtk_widget_remove_controller(GTK_WIDGET(window), watch.inputController);
        g_object_weak_unref(G_OBJECT(window), windowFinalized, this);
    }
}

void ApplicationActivityTracker::toplevelsChanged(GListModel*, guint, guint, guint, gpointer self)
{
    auto* tracker = static_cast<ApplicationActivityTracker*>(self);
    tracker->watchToplevels();
    tracker->scheduleSettle();
}

void ApplicationActivityTracker::activityChanged(GObject* window, GParamSpec*, gpointer self)
{
    auto* tracker = static_cast<ApplicationActivityTracker*>(self);
    auto watch = tracker->m_watched.find(reinterpret_cast<GtkWindow*>(window));
    // Losing the focus also ends up here, but only gaining it clears the mark.
    if (watch != tracker->m_watched.end() && gtk_window_is_active(GTK_WINDOW(window)))
        watch->second.awaitingFocus = false;
    tracker->scheduleSettle();
}

void ApplicationActivityTracker::windowMapped(GtkWidget* window, gpointer self)
{
    auto* tracker = static_cast<ApplicationActivityTracker*>(self);
    auto watch = tracker->m_watched.find(GTK_WINDOW(window));
    if (watch != tracker->m_watched.end())
        tracker->noteShown(GTK_WINDOW(window), watch->second);
}

void ApplicationActivityTracker::windowUnmapped(GtkWidget* window, gpointer self)
{
    auto* tracker = static_cast<ApplicationActivityTracker*>(self);
    auto watch = tracker->m_watched.find(GTK_WINDOW(window));
    if (watch == tracker->m_watched.end() || !watch->second.awaitingFocus)
        return;
    // Hidden before it took the focus: it no longer holds leaving back.
    watch->second.awaitingFocus = false;
    tracker->scheduleSettle();
}

gboolean ApplicationActivityTracker::inputEvent(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self)
{
    auto* tracker = static_cast<ApplicationActivityTracker*>(self);
    if (isUserInput(gdk_event_get_event_type(event))) {
        // The controller's widget is the window it was added to, whichever child the event is
        // meant for.
        auto* window = GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
        if (tracker->belongsToApplication(window))
            tracker->m_userInput();
    }
    // Only watched: every event goes on to the window's widgets.
    return GDK_EVENT_PROPAGATE;
}

// Releases and pointer motion fall to the default: a click counts once, by its press, and moving
// the pointer not at all.
bool ApplicationActivityTracker::isUserInput(GdkEventType type)
{
    switch (type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
    case GDK_SCROLL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
        return true;
    default:
        return false;
    }
}

std::size_t ApplicationActivityTracker::inputWatchCount() const
{
    std::size_t count = 0;
    for (const auto& [window, watch] : m_watched) {
        if (watch.inputController && belongsToApplication(window))
            ++count;
    }
    return count;
}

void ApplicationActivityTracker::windowFinalized(gpointer self, GObject* window)
{
    // The window is already being finalized, so its pointer serves only as the key; its handlers
    // go with it.
    static_cast<ApplicationActivityTracker*>(self)->m_watched.erase(reinterpret_cast<GtkWindow*>(window));
}

void ApplicationActivityTracker::watchToplevels()
{
    guint count = g_list_model_get_n_items(m_toplevels);
    for (guint index = 0; index < count; ++index) {
        auto* window = GTK_WINDOW(g_list_model_get_item(m_toplevels, index));
        if (!m_watched.contains(window)) {
            Watch watch;
            watch.activityHandler = g_signal_connect(window, "notify::is-active", G_CALLBACK(activityChanged), this);
            watch.mapHandler = g_signal_connect(window, "map", G_CALLBACK(windowMapped), this);
            watch.unmapHandler = g_signal_connect(window, "unmap", G_CALLBACK(windowUnmapped), this);
            // A window that is already mapped sent its "map" before the handler was connected.
            if (gtk_widget_get_mapped(GTK_WIDGET(window)))
                noteShown(window, watch);
            if (m_userInput) {
                watch.inputController = gtk_event_controller_legacy_new();
                // In the bubble phase, a widget that handles an event could stop it before it got
                // here.
                gtk_event_controller_set_propagation_phase(watch.inputController, GTK_PHASE_CAPTURE);
                g_signal_connect(watch.inputController, "event", G_CALLBACK(inputEvent), this);
                gtk_widget_add_controller(GTK_WIDGET(window), watch.inputController);
            }
            m_watched[window] = watch;
            g_object_weak_ref(G_OBJECT(window), windowFinalized, this);
        }
        // Gives back the reference from `g_list_model_get_item`; the map holds none, so being
        // watched keeps no window alive.
        g_object_unref(window);
    }
}

bool ApplicationActivityTracker::belongsToApplication(GtkWindow* window) const
{
    GtkApplication* application = m_application.gobj();
    // A chooser transient for a dialog that is transient for the main window matches at the third
    // step, even if only the main window has the application set.
    for (GtkWindow* each = window; each; each = gtk_window_get_transient_for(each)) {
        if (gtk_window_get_application(each) == application)
            return true;
    }
    return false;
}

bool ApplicationActivityTracker::anyWindowActive() const
{
    for (const auto& [window, watch] : m_watched) {
        if (gtk_window_is_active(window) && belongsToApplication(window))
            return true;
    }
    return false;
}

bool ApplicationActivityTracker::holdsFocus() const
{
    return !m_reported || anyWindowActive();
}

void ApplicationActivityTracker::noteShown(GtkWindow* window, Watch& watch) const
{
    // Tested once, as the window is shown, so the mark survives the main window losing its focus:
    // with a dialog mapped at 0 ms and focused at 400 ms, a settle at 150 ms still finds the app
    // active.
    watch.awaitingFocus = !gtk_window_is_active(window) && belongsToApplication(window) && holdsFocus();
}

bool ApplicationActivityTracker::anyWindowAwaitingFocus() const
{
    for (const auto& [window, watch] : m_watched) {
        if (watch.awaitingFocus && belongsToApplication(window))
            return true;
    }
    return false;
}

void ApplicationActivityTracker::scheduleSettle()
{
    // A running timeout is not restarted: changes at 0, 50 and 140 ms are settled together at
    // about 150 ms.
    if (m_pending.connected())
        return;
    m_pending = Glib::signal_timeout().connect([this] { return settle(); }, settleMilliseconds);
}

bool ApplicationActivityTracker::settle()
{
    // A window of the app on its way to the focus: its focus, or its hiding, settles again.
    bool active = anyWindowActive() || anyWindowAwaitingFocus();
    auto phase = active ? ScenePhase::active : ScenePhase::inactive;
    // `m_reported` starts empty, so the first settle reports whichever phase it finds.
    if (m_reported != phase) {
        m_reported = phase;
        m_report(phase);
    }
    // Returning false ends the timeout, which leaves `m_pending` unconnected and lets the next
    // change schedule again.
    return false;
}

} // namespace sorvanite
