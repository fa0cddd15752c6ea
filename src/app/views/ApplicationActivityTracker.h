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
// before it is reported, and while one of its windows has just been shown and has not had the
// focus yet (a dialog on its way up), leaving is not reported until that window takes the focus
// or `awaitFocusLimitMilliseconds` pass. A report comes only when the phase changed.
class ApplicationActivityTracker {
public:
    static constexpr unsigned settleMilliseconds = 150;
    static constexpr unsigned awaitFocusLimitMilliseconds = 3000;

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
    static gboolean inputEvent(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self);

    struct Watch {
        gulong activityHandler = 0;
        gulong mapHandler = 0;
        // Sees the window's input before its widgets do; owned by the window.
        GtkEventController* inputController = nullptr;
        // When the window was last shown, and whether it has had the focus since.
        gint64 mappedAt = 0;
        bool hadFocusSinceMapped = false;
    };

    void watchToplevels();
    bool belongsToApplication(GtkWindow* window) const;
    // One of the app's windows is shown, has not had the focus yet, and was shown recently.
    bool awaitingFocus() const;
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
