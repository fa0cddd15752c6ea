#pragma once

#include "presenters/TabSwitcherPresenter.h"
#include "views/SheetTitleBar.h"

#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <memory>
#include <vector>

namespace sorvanite {

// The tab switcher sheet: a top bar ("Burn All", the title with the tab count, "plus" and
// "Done") over a scrolling two-column grid of tab cards on the navy background. A tap on a card
// selects its tab; its close button closes the tab; the burn asks first in a message dialog.
class TabSwitcherView final : public Gtk::Box {
public:
    // `close` ends the sheet; it runs from the main loop after the action that asked for it.
    TabSwitcherView(std::shared_ptr<BrowserViewModel> browser, TabSwitcherPresenter::BurnAction burnAllSessions,
                    std::function<void()> close);
    ~TabSwitcherView() override;

    TabSwitcherPresenter& presenter() { return *m_presenter; }
    Glib::ustring titleText() const { return m_bar.title(); }
    // The cards in grid order.
    std::size_t cardCount() const { return m_cards.size(); }
    Gtk::Widget& card(std::size_t index) { return *m_cards.at(index); }
    Gtk::Button& closeButton(std::size_t index) { return *m_closeButtons.at(index); }
    Gtk::Button& burnButton() { return m_burn; }
    Gtk::Button& newTabButton() { return m_newTab; }
    // The burn confirmation while it is up, else null.
    GtkWidget* burnDialog() const { return m_burnDialog; }

private:
    void render(const TabSwitcherState& state);
    Gtk::Widget* makeCard(const TabSwitcherState::Card& card);
    void later(std::function<void()> work);
    void presentBurnConfirmation(const std::string& action);
    void dropBurnDialog();

    std::function<void()> m_close;
    std::unique_ptr<TabSwitcherPresenter> m_presenter;

    SheetTitleBar m_bar;
    Gtk::Button m_burn;
    Gtk::Button m_newTab;
    Gtk::ScrolledWindow m_scroller;
    Gtk::FlowBox m_grid;
    std::vector<Gtk::Widget*> m_cards;
    std::vector<Gtk::Button*> m_closeButtons;
    GtkWidget* m_burnDialog = nullptr;
    ObservationToken m_observation;
};

} // namespace sorvanite
