#pragma once

#include "presenters/TLSInspectorPresenter.h"
#include "views/ShareDialog.h"
#include "views/SheetTitleBar.h"

#include <adwaita.h>
#include <array>
#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>
#include <gtkmm/togglebutton.h>
#include <memory>
#include <vector>

namespace sorvanite {

// The TLS inspector sheet: the title "Hx-TLS 1.3 Inspector" with "Done", then the active tab's
// handshake, the live prober, the filtered audit log and the export buttons, each under its
// header. Exports are offered through the share dialog; export failures are toasted by the
// engine's toast banner.
class TLSInspectorView final : public Gtk::Box {
public:
    // `close` ends the sheet; it runs from the main loop after "Done" has returned.
    TLSInspectorView(std::shared_ptr<BrowserViewModel> browser, TLSInspector& inspector,
                     TLSInspectorPresenter::ProbeGate probesBlocked, std::function<void()> close);
    ~TLSInspectorView() override;

    TLSInspectorPresenter& presenter() { return *m_presenter; }
    Gtk::Entry& hostField() { return m_host; }
    Gtk::Entry& portField() { return m_port; }
    Gtk::Switch& torSwitch() { return m_tor; }
    Gtk::Button& probeButton() { return m_probe; }
    Gtk::ToggleButton& filterButton(int mode) { return m_filters.at(static_cast<std::size_t>(mode)); }
    bool showsActiveTabSection() const { return gtk_widget_get_visible(m_activeGroup); }
    Glib::ustring auditHeader() const { return adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(m_auditGroup)); }
    std::size_t auditCardCount() const { return m_shownAuditCards.size(); }
    bool showsEmptyAuditText() const { return m_emptyAudit.get_visible(); }
    ShareDialog* shareDialog() const { return m_shareDialog.get(); }

private:
    void render(const TLSInspectorState& state);
    static Gtk::Widget* makeCard(const TLSInspectorState::Card& card);
    static GtkWidget* addGroup(Gtk::Box& page, const char* title);

    std::function<void()> m_close;
    std::shared_ptr<TLSInspectorPresenter> m_presenter;

    SheetTitleBar m_bar;
    Gtk::ScrolledWindow m_scroller;
    Gtk::Box m_page{Gtk::Orientation::VERTICAL, 18};

    GtkWidget* m_activeGroup = nullptr;
    Gtk::Box m_activeCard{Gtk::Orientation::VERTICAL, 0};

    Gtk::Entry m_host;
    Gtk::Box m_portRow{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Entry m_port;
    Gtk::Box m_torRow{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Switch m_tor;
    Gtk::Button m_probe;
    Gtk::Label m_probeLabel;
    Gtk::Spinner m_spinner;

    GtkWidget* m_auditGroup = nullptr;
    Gtk::Box m_filterRow{Gtk::Orientation::HORIZONTAL, 0};
    std::array<Gtk::ToggleButton, 3> m_filters;
    Gtk::Box m_auditCards{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label m_emptyAudit;
    std::vector<TLSInspectorState::Card> m_shownAuditCards;
    std::optional<TLSInspectorState::Card> m_shownActiveCard;

    Gtk::Button m_exportJSON;
    Gtk::Button m_exportCSV;
    Gtk::Button m_clear;

    std::unique_ptr<ShareDialog> m_shareDialog;
    bool m_rendering = false;
    ObservationToken m_observation;
};

} // namespace sorvanite
