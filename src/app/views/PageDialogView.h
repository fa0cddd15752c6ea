#pragma once

#include "presenters/PageDialogPresenter.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <memory>

namespace sorvanite {

// The page's alert, confirmation or prompt as a libadwaita message dialog over the window, shown
// while the view model holds a pending request and rebuilt when another request takes its place.
// A button answers with its meaning; Escape or closing the dialog answers as cancelled. A check
// button under the message lets the user see no more dialogs of the page that asks. The dialog
// is not modal: the window under it (the dock and its burn, closing the window) stays in reach
// while a page waits for its answer.
class PageDialogView final {
public:
    PageDialogView(Gtk::Window& parent, std::shared_ptr<BrowserViewModel> browser);
    ~PageDialogView();
    PageDialogView(const PageDialogView&) = delete;
    PageDialogView& operator=(const PageDialogView&) = delete;

    PageDialogPresenter& presenter() { return m_presenter; }
    // The dialog while it is up, else null.
    GtkWidget* dialog() const { return m_dialog; }
    // The prompt's "Response" field while a prompt is up, else null.
    GtkWidget* responseField() const { return m_field; }
    // "Don't allow this page to show more dialogs" while a dialog is up, else null.
    GtkWidget* blockMoreDialogsButton() const { return m_blockMore; }

private:
    void render(const PageDialogState& state);
    void present(const PageDialogState& state);
    void dropDialog();
    static void onResponse(GtkWidget* dialog, const char* response, gpointer self);
    static void onFieldChanged(GtkEditable* field, gpointer self);
    static void onBlockMoreToggled(GtkCheckButton* button, gpointer self);
    static void onDialogDestroyed(GtkWidget* dialog, gpointer self);
    void disconnectControls();

    Gtk::Window& m_parent;
    PageDialogPresenter m_presenter;
    GtkWidget* m_dialog = nullptr;
    GtkWidget* m_field = nullptr;
    GtkWidget* m_blockMore = nullptr;
    std::optional<Uuid> m_shownRequest;
    ObservationToken m_observation;
};

} // namespace sorvanite
