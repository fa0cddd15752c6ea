#pragma once

#include "base/Observable.h"
#include "presenters/PrivacyCoverPresenter.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <list>
#include <map>

namespace sorvanite {

// While the privacy cover lies over the main window, the app's other windows (page dialogs with
// their message, the share dialog, the burn and vault prompts, a file chooser) are hidden, also one
// that opens meanwhile, so nothing of theirs shows either; when the cover goes they are shown again
// as they were. A window closed meanwhile stays closed.
class CoveredWindows {
public:
    CoveredWindows(Gtk::Application& application, Gtk::Window& mainWindow, PrivacyCoverPresenter& cover);
    ~CoveredWindows();
    CoveredWindows(const CoveredWindows&) = delete;
    CoveredWindows& operator=(const CoveredWindows&) = delete;

    // How many windows the cover hides now.
    std::size_t hiddenCount() const { return m_hidden.size(); }

private:
    static void toplevelsChanged(GListModel*, guint, guint, guint, gpointer self);
    static void visibilityChanged(GObject* window, GParamSpec*, gpointer self);
    static void windowFinalized(gpointer self, GObject* window);

    void watchToplevels();
    bool isOtherWindowOfTheApp(GtkWindow* window) const;
    void hideOthers();
    void showHidden();

    Gtk::Application& m_application;
    Gtk::Window& m_mainWindow;
    bool m_covering = false;
    GListModel* m_toplevels;
    gulong m_toplevelsHandler = 0;
    // Every toplevel with its visibility handler.
    std::map<GtkWindow*, gulong> m_watched;
    // Weak: a hidden window may be closed by its owner while the cover shows.
    std::list<GWeakRef> m_hidden;
    guint m_pendingHide = 0;
    ObservationToken m_observation;
};

} // namespace sorvanite
