#pragma once

#include "presenters/PrivacyCoverPresenter.h"
#include "views/ContentView.h"
#include "views/PageDialogView.h"
#include "views/PrivacyCoverView.h"
#include "views/SheetRouterView.h"
#include "views/ShellStyleSheet.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/overlay.h>

namespace sorvanite {

// The app's single window: the main screen (with the sheet router stacking a tool screen over it
// and the page dialogs above it) under the privacy cover, tinted with the theme's accent colour
// (followed at once when the theme changes).
class MainWindow final : public Gtk::ApplicationWindow {
public:
    // The size the window opens with; it can be made as narrow as a phone's screen (400).
    static constexpr int defaultWidth = 1100;
    static constexpr int defaultHeight = 820;

    MainWindow(ShellEngine& browser, PrivacyCoverPresenter& cover, ShellStyleSheet& style);
    // Takes the window's widgets down first, as closing the window does, while every view and
    // presenter whose handlers they call still lives.
    ~MainWindow() override;

    ContentView& contentView() { return m_content; }
    PrivacyCoverView& privacyCover() { return m_cover; }
    SheetRouterView& sheetRouter() { return m_router; }
    // Null for an engine without a view model.
    PageDialogView* pageDialog() { return m_pageDialog.get(); }

private:
    ShellEngine& m_browser;
    ShellStyleSheet& m_style;
    Gtk::Overlay m_layers;
    ContentView m_content;
    SheetRouterView m_router;
    std::unique_ptr<PageDialogView> m_pageDialog;
    PrivacyCoverView m_cover;
    ObservationToken m_observation;
};

} // namespace sorvanite
