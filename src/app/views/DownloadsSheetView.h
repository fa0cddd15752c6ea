#pragma once

#include "presenters/DownloadsSheetPresenter.h"
#include "views/ShareDialog.h"
#include "views/SheetTitleBar.h"

#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <memory>
#include <vector>

namespace sorvanite {

// The downloads sheet: the title "Ephemeral Downloads" with "Done", then the launch's downloads
// newest first (name and badge, size and digest, the match, the share button) or the empty state.
// The share button opens the share dialog for the file.
class DownloadsSheetView final : public Gtk::Box {
public:
    // `close` ends the sheet; it runs from the main loop after "Done" has returned.
    DownloadsSheetView(std::shared_ptr<BrowserViewModel> browser, std::function<void()> close);
    ~DownloadsSheetView() override;

    DownloadsSheetPresenter& presenter() { return *m_presenter; }
    bool showsEmptyState() const { return gtk_widget_get_visible(m_empty); }
    std::size_t rowCount() const { return m_rows.size(); }
    Glib::ustring badgeText(std::size_t index) const { return m_rows.at(index).badge->get_text(); }
    // The row's share button, or null when the row has none.
    Gtk::Button* shareButton(std::size_t index) const { return m_rows.at(index).share; }
    // The share dialog while a file is being shared.
    ShareDialog* shareDialog() const { return m_shareDialog.get(); }

private:
    struct ShownRow {
        Gtk::Label* badge = nullptr;
        Gtk::Button* share = nullptr;
    };

    void render(const DownloadsSheetState& state);
    Gtk::Widget* makeRow(const DownloadsSheetState::Row& row);

    std::function<void()> m_close;
    std::unique_ptr<DownloadsSheetPresenter> m_presenter;

    SheetTitleBar m_bar;
    GtkWidget* m_empty = nullptr;
    Gtk::ScrolledWindow m_scroller;
    Gtk::ListBox m_list;
    std::vector<ShownRow> m_rows;
    std::vector<DownloadsSheetState::Row> m_shownRows;
    std::unique_ptr<ShareDialog> m_shareDialog;
    ObservationToken m_observation;
};

} // namespace sorvanite
