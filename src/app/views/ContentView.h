#pragma once

#include "views/DockView.h"
#include "views/FindBarView.h"
#include "views/IsolatedWebView.h"
#include "views/ProgressLineView.h"
#include "views/SecurityBarView.h"
#include "views/ShellEngine.h"
#include "views/ToastView.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

namespace sorvanite {

// The browser's one main screen, top to bottom: the security bar, the progress line, the find bar
// (while shown), the page with the toast over its bottom edge, and the dock. It keeps no browsing
// state of its own: it shows the engine's state and forwards every action to it.
class ContentView final : public Gtk::Box {
public:
    explicit ContentView(ShellEngine& browser);

    SecurityBarView& securityBar() { return m_securityBar; }
    ProgressLineView& progressLine() { return m_progressLine; }
    FindBarView& findBar() { return m_findBar; }
    IsolatedWebView& page() { return m_page; }
    ToastView& toast() { return m_toast; }
    DockView& dock() { return m_dock; }

private:
    void updatePage();

    ShellEngine& m_browser;
    SecurityBarView m_securityBar;
    ProgressLineView m_progressLine;
    FindBarView m_findBar;
    Gtk::Overlay m_pageArea;
    IsolatedWebView m_page;
    ToastView m_toast;
    DockView m_dock;
    ObservationToken m_observation;
};

} // namespace sorvanite
