#pragma once

#include "presenters/ScenePhase.h"

#include <functional>
#include <gtkmm/application.h>
#include <map>
#include <optional>
#include <sigc++/connection.h>

namespace sorvanite {

// Tells whether the app is the active one: active while any of its windows has the focus, where
// its windows are the application's own and every window transient for one of them (its dialogs,
// a file chooser, an authentication prompt). Moving the focus between two of them passes through
// a moment where none is active, so every change is settled on the GLib loop for a short while
// before it is reported. A window of the app shown while the app has the focus (a dialog, a file
// chooser on its way up) is on its way to the focus: until it takes it or is hidden again, it
// counts as active, however long its first frame takes; a window shown while the app does not have
// the focus does not count. Nothing else holds leaving back. A report comes only when the phase
// changed.
class ApplicationActivityTracker {
public:
    static constexpr unsigned settleMilliseconds = 150;

    // `userInput` runs for every key press, click, touch and scroll in one of the app's windows.
    ApplicationActivityTracker(Gtk::Application& application, std::function<void(ScenePhase)> report,
                               std::function<void()> userInput = {});
    ~ApplicationActivityTracker();
    ApplicationActivityTracker(const ApplicationActivityTracker&) = delete;
    ApplicationActivityTracker& operator=(const ApplicationActivityTracker&) = delete;

    // Whether an event of `type` is the user's own input (a key press, a click, a touch, a scroll
    // or a touchpad gesture), which records activity.
    static bool isUserInput(GdkEventType type);
    // How many windows have the input watch attached.
    std::size_t inputWatchCount() const;

    // True while one of the app's windows has the focus, as of now (not settled).
    bool anyWindowActive() const;
    // True while a change waits to be settled and reported.
    bool settling() const { return m_pending.connected(); }

private:
    static void toplevelsChanged(GListModel* toplevels, guint position, guint removed, guint added, gpointer self);
    static void activityChanged(GObject* window, GParamSpec*, gpointer self);
    static void windowFinalized(gpointer self, GObject* window);
    static void windowMapped(GtkWidget* window, gpointer self);
    static void windowUnmapped(GtkWidget* window, gpointer self);
    static gboolean inputEvent(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self);

    struct Watch {
        gulong activityHandler = 0;
        gulong mapHandler = 0;
        gulong unmapHandler = 0;
        // Sees the window's input before its widgets do; owned by the window.
        GtkEventController* inputController = nullptr;
        // Shown while the app had the focus and not active since.
        bool awaitingFocus = false;
    };

    void watchToplevels();
    bool belongsToApplication(GtkWindow* window) const;
    // Whether the app holds the focus as far as is known now: one of its windows is active, or
    // nothing has been reported yet (the launch, whose window is on its way to the focus).
    bool holdsFocus() const;
    // Notes `window` as on its way to the focus when it is one of the app's, shown and not
    // active, and the app holds the focus.
    void noteShown(GtkWindow* window, Watch& watch) const;
    // One of the app's windows is on its way to the focus.
    bool anyWindowAwaitingFocus() const;
    void scheduleSettle();
    bool settle();

    Gtk::Application& m_application;
    std::function<void(ScenePhase)> m_report;
    std::function<void()> m_userInput;
    GListModel* m_toplevels;
    gulong m_toplevelsHandler = 0;
    // Every toplevel watched.
    std::map<GtkWindow*, Watch> m_watched;
    sigc::connection m_pending;
    std::optional<ScenePhase> m_reported;
};

} // namespace sorvanite
