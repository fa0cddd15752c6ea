#pragma once

#include "presenters/PrivacyCoverPresenter.h"
#include "views/ContentView.h"
#include "views/PrivacyCoverView.h"
#include "views/ShellStyleSheet.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/overlay.h>

namespace sorvanite {

// The app's single window: the main screen with the privacy cover over it, tinted with the
// theme's accent colour (followed at once when the theme changes).
class MainWindow final : public Gtk::ApplicationWindow {
public:
    MainWindow(ShellEngine& browser, PrivacyCoverPresenter& cover, ShellStyleSheet& style);

    ContentView& contentView() { return m_content; }
    PrivacyCoverView& privacyCover() { return m_cover; }

private:
    ShellEngine& m_browser;
    ShellStyleSheet& m_style;
    Gtk::Overlay m_layers;
    ContentView m_content;
    PrivacyCoverView m_cover;
    ObservationToken m_observation;
};

} // namespace sorvanite
