#pragma once

#include "engine/BrowserViewModel.h"
#include "views/SheetScreenContext.h"
#include "views/ShareDialog.h"

#include <giomm/simpleaction.h>
#include <gtkmm/stack.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// Shows one sheet at a time over the main screen, as a page stacked inside the window: the
// view model's activeSheet chooses the screen, built afresh at each presentation; setting another
// case replaces it; none (the screen's "Done") brings the main screen back. The share case offers
// its files in the share dialog over the main screen.
class SheetRouterView final : public Gtk::Stack {
public:
    static constexpr const char* mainPageName = "main";
    static constexpr const char* sheetPageName = "sheet";
    // The router's action ("sheet.close", bound to Escape) that closes the sheet that is up.
    static constexpr const char* closeActionName = "close";

    // `mainScreen` stays the stack's first page for the router's whole life. Without a view model
    // the router shows the main screen only.
    SheetRouterView(Gtk::Widget& mainScreen, std::shared_ptr<BrowserViewModel> browser,
                    std::function<void(bool isAutoBurn)> burnAllSessions);
    ~SheetRouterView() override;

    // The screen shown now, null while the main screen is up.
    Gtk::Widget* currentScreen() const { return m_screen.get(); }
    // Whether Escape closes a sheet now (only while a screen is up).
    bool closesOnEscape() const { return m_closeAction && m_closeAction->get_enabled(); }
    // The share dialog while the share case is up, else null.
    ShareDialog* shareDialog() const { return m_share.get(); }

private:
    void route(const std::optional<ActiveSheet>& sheet);
    void retireScreen();
    void close();
    GtkWindow* parentWindow();

    std::shared_ptr<BrowserViewModel> m_browser;
    std::function<void(bool)> m_burnAllSessions;
    Glib::RefPtr<Gio::SimpleAction> m_closeAction;
    std::shared_ptr<OwnerAuthenticator> m_authenticator;
    std::shared_ptr<VaultPasteboard> m_pasteboard;
    std::optional<std::string> m_shownID;
    std::unique_ptr<Gtk::Widget> m_screen;
    // Screens taken down, kept until the main loop is idle, since one may still be running the
    // handler that closed it.
    std::vector<std::unique_ptr<Gtk::Widget>> m_retired;
    std::unique_ptr<ShareDialog> m_share;
    ObservationToken m_observation;
};

} // namespace sorvanite
