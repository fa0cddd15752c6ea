#pragma once

#include "presenters/DockPresenter.h"
#include "presenters/ToolsMenuPresenter.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/switch.h>
#include <memory>

namespace sorvanite {

// The bottom dock: the provider menu, the address field and its clear or reload button on top;
// back, forward, home, the tools menu, the tab count and the burn button below.
class DockView final : public Gtk::Box {
public:
    explicit DockView(BrowserShellModel& model);
    ~DockView() override;

    DockPresenter& presenter() { return m_presenter; }
    Gtk::Entry& addressField() { return m_address; }
    Glib::ustring tabCountText() const { return m_tabCount.get_text(); }
    Gtk::Popover& toolsPopover() { return m_toolsPopover; }
    // The tools menu's switch for `sessionSwitch`, as last built.
    Gtk::Switch* sessionSwitch(ToolsMenuPresenter::SessionSwitch sessionSwitch) const
    {
        for (const auto& [which, toggle] : m_switches) {
            if (which == sessionSwitch)
                return toggle;
        }
        return nullptr;
    }
    // The confirmation while it is up, else null.
    GtkWidget* burnDialog() const { return m_burnDialog; }

private:
    void render(const DockState& state);
    void renderProviderRows(const DockState& state);
    void buildToolsMenu();
    void presentBurnConfirmation();
    Gtk::Button& addNavigationButton(Gtk::Button& button, std::string_view systemImage);

    DockPresenter m_presenter;
    ToolsMenuPresenter m_tools;

    Gtk::Box m_addressRow{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::MenuButton m_provider;
    Gtk::Label m_providerBadge;
    Gtk::Popover m_providerPopover;
    Gtk::Box m_providerRows{Gtk::Orientation::VERTICAL, 0};
    Gtk::Entry m_address;
    // While the field is given the shown text, its own changes are no edits of the user's.
    bool m_showingAddress = false;
    Gtk::Button m_trailing;

    Gtk::Box m_buttonRow{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Button m_back;
    Gtk::Button m_forward;
    Gtk::Button m_home;
    Gtk::MenuButton m_toolsMenu;
    Gtk::Popover m_toolsPopover;
    Gtk::Button m_tabs;
    Gtk::Label m_tabCount;
    Gtk::Button m_burn;

    // The confirmation shown while the presenter asks for it (a libadwaita message dialog).
    GtkWidget* m_burnDialog = nullptr;
    std::vector<DockState::ProviderRow> m_shownProviderRows;
    std::vector<std::pair<ToolsMenuPresenter::SessionSwitch, Gtk::Switch*>> m_switches;
    ObservationToken m_observation;
};

} // namespace sorvanite
