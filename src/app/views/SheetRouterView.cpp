/*
 * Turns the view model's activeSheet into what the stack shows. Each change goes through route(),
 * which builds a screen, opens the share dialog or goes back to the main page. Escape, a screen's
 * close callback and the end of the share dialog leave the stack alone and clear activeSheet, so a
 * sheet comes down by that same path. A screen taken down moves from m_screen to m_retired and is
 * destroyed at idle.
 */
#include "views/SheetRouterView.h"

#include "views/SheetScreens.h"
#include "views/SheetPlaceholderView.h"
#include "views/VaultClipboard.h"
#include "views/VaultPasswordAuthenticator.h"

#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace sorvanite {

SheetRouterView::SheetRouterView(Gtk::Widget& mainScreen, std::shared_ptr<BrowserViewModel> browser,
                                 std::function<void(bool isAutoBurn)> burnAllSessions)
    : m_browser(std::move(browser))
    , m_burnAllSessions(std::move(burnAllSessions))
{
    set_transition_type(Gtk::StackTransitionType::SLIDE_UP_DOWN);
    add(mainScreen, mainPageName);
    set_visible_child(mainPageName);
    if (!m_browser)
        return;
    // Escape closes the sheet that is up, as the dismissal gesture does.
    auto actions = Gio::SimpleActionGroup::create();
    m_closeAction = actions->add_action(closeActionName, [this] { close(); });
    // Enabled only while a screen is up, so Escape still reaches the main screen otherwise.
    m_closeAction->set_enabled(false);
    insert_action_group("sheet", actions);
    auto shortcuts = Gtk::ShortcutController::create();
    // The window handles a managed shortcut, so Escape works wherever in it the focus is.
    shortcuts->set_scope(Gtk::ShortcutScope::MANAGED);
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                                  Gtk::NamedAction::create(std::string("sheet.") + closeActionName)));
    add_controller(shortcuts);
    // The view model's own executor, held apart from the view model: a PAM thread holding it must
    // never hold the last reference to the engine.
    m_authenticator = std::make_shared<VaultPasswordAuthenticator>(m_browser->sharedMainExecutor(), [this] { return parentWindow(); });
    m_pasteboard = std::make_shared<VaultClipboard>();
    m_observation = m_browser->activeSheet.observe([this](const std::optional<ActiveSheet>& sheet) { route(sheet); });
    // Shows a sheet set before the router existed; with none set, both identities are empty and
    // route() returns at once.
    route(m_browser->activeSheet.get());
}

SheetRouterView::~SheetRouterView()
{
    // Dropped first, so no change of activeSheet reaches route() while the rest is torn down.
    m_observation = {};
    m_share.reset();
    if (m_screen)
        remove(*m_screen);
    m_screen.reset();
    m_retired.clear();
}

GtkWindow* SheetRouterView::parentWindow()
{
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    return window ? window->gobj() : nullptr;
}

void SheetRouterView::close()
{
    if (m_browser)
        m_browser->activeSheet.set(std::nullopt);
}

void SheetRouterView::retireScreen()
{
    if (!m_screen)
        return;
    m_closeAction->set_enabled(false);
    remove(*m_screen);
    m_retired.push_back(std::move(m_screen));
    // If two screens retire before the loop is idle, the first callback destroys both and the
    // second finds an empty list. track_obj drops the callback when the router goes first.
    Glib::signal_idle().connect_once(sigc::track_obj([this] { m_retired.clear(); }, *this));
}

void SheetRouterView::route(const std::optional<ActiveSheet>& sheet)
{
    std::optional<std::string> id = sheet ? std::optional(sheet->id()) : std::nullopt;
    // Assigning the shown sheet again changes nothing; only another identity replaces it.
    if (id == m_shownID)
        return;
    m_shownID = id;
    m_share.reset();
    if (!sheet || sheet->kind == ActiveSheet::Kind::shareItems) {
        set_visible_child(mainPageName);
        retireScreen();
        if (sheet) {
            auto* window = dynamic_cast<Gtk::Window*>(get_root());
            // The dialog's end clears activeSheet, which comes back into route() and destroys the
            // dialog from inside its own callback.
            m_share = std::make_unique<ShareDialog>(window, sheet->shareItems, [this] { close(); });
        }
        return;
    }

    SheetScreenContext context{m_browser, [this] { close(); }, m_burnAllSessions, m_browser->tlsInspector(), m_authenticator,
                               m_pasteboard};
    const auto& screens = sheetScreens();
    auto factory = screens.find(sheet->kind);
    std::unique_ptr<Gtk::Widget> screen =
        factory != screens.end() ? factory->second(context)
                                 : std::make_unique<SheetPlaceholderView>(sheet->id(), context.close);
    // Old and new screen share sheetPageName, so the old page leaves before the new one is added.
    // This also disables the close action, so enabling it has to come after.
    retireScreen();
    m_screen = std::move(screen);
    m_closeAction->set_enabled(true);
    add(*m_screen, sheetPageName);
    set_visible_child(*m_screen);
}

} // namespace sorvanite
