#include "views/PageDialogView.h"

#include <adwaita.h>
#include <string_view>

namespace sorvanite {

PageDialogView::PageDialogView(Gtk::Window& parent, std::shared_ptr<BrowserViewModel> browser)
    : m_parent(parent)
    , m_presenter(std::move(browser))
{
    render(m_presenter.state.get());
    m_observation = m_presenter.state.observe([this](const PageDialogState& state) { render(state); });
}

PageDialogView::~PageDialogView()
{
    m_observation = {};
    dropDialog();
}

void PageDialogView::dropDialog()
{
    if (!m_dialog)
        return;
    GtkWidget* dialog = m_dialog;
    disconnectControls();
    gtk_window_destroy(GTK_WINDOW(dialog));
}

void PageDialogView::disconnectControls()
{
    g_signal_handlers_disconnect_by_data(m_dialog, this);
    if (m_field)
        g_signal_handlers_disconnect_by_data(m_field, this);
    if (m_blockMore)
        g_signal_handlers_disconnect_by_data(m_blockMore, this);
    m_dialog = nullptr;
    m_field = nullptr;
    m_blockMore = nullptr;
    m_shownRequest.reset();
}

void PageDialogView::render(const PageDialogState& state)
{
    if (!state.presented) {
        dropDialog();
        return;
    }
    if (m_dialog && m_shownRequest == state.requestID) {
        // An edit of the prompt's text comes back here; the field already shows it.
        if (m_field && std::string_view(gtk_editable_get_text(GTK_EDITABLE(m_field))) != state.promptText)
            gtk_editable_set_text(GTK_EDITABLE(m_field), state.promptText.c_str());
        if (m_blockMore && bool(gtk_check_button_get_active(GTK_CHECK_BUTTON(m_blockMore))) != state.blocksMoreDialogs)
            gtk_check_button_set_active(GTK_CHECK_BUTTON(m_blockMore), state.blocksMoreDialogs);
        return;
    }
    dropDialog();
    present(state);
}

void PageDialogView::present(const PageDialogState& state)
{
    m_shownRequest = state.requestID;
    m_dialog = adw_message_dialog_new(m_parent.gobj(), state.title.c_str(), state.message.c_str());
    auto* dialog = ADW_MESSAGE_DIALOG(m_dialog);
    const std::string ok(PageDialogPresenter::okTitle);
    const std::string cancel(PageDialogPresenter::cancelTitle);
    if (state.kind == JSDialogRequest::Kind::alert) {
        adw_message_dialog_add_response(dialog, "ok", ok.c_str());
    } else {
        adw_message_dialog_add_responses(dialog, "cancel", cancel.c_str(), "ok", ok.c_str(), nullptr);
        adw_message_dialog_set_response_appearance(dialog, "ok", ADW_RESPONSE_SUGGESTED);
    }
    GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    if (state.kind == JSDialogRequest::Kind::prompt) {
        m_field = gtk_entry_new();
        gtk_entry_set_placeholder_text(GTK_ENTRY(m_field), std::string(PageDialogPresenter::responsePlaceholder).c_str());
        gtk_editable_set_text(GTK_EDITABLE(m_field), state.promptText.c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(m_field), TRUE);
        g_signal_connect(m_field, "changed", G_CALLBACK(onFieldChanged), this);
        gtk_box_append(GTK_BOX(controls), m_field);
    }
    m_blockMore = gtk_check_button_new_with_label(std::string(PageDialogPresenter::blockMoreDialogsTitle).c_str());
    gtk_check_button_set_active(GTK_CHECK_BUTTON(m_blockMore), state.blocksMoreDialogs);
    g_signal_connect(m_blockMore, "toggled", G_CALLBACK(onBlockMoreToggled), this);
    gtk_box_append(GTK_BOX(controls), m_blockMore);
    adw_message_dialog_set_extra_child(dialog, controls);
    // Over the window, but not in its way: the dock, the burn and the window's close keep working.
    gtk_window_set_modal(GTK_WINDOW(m_dialog), FALSE);
    adw_message_dialog_set_default_response(dialog, "ok");
    // Escape and the window's close answer as a dismissal, which no button shares.
    adw_message_dialog_set_close_response(dialog, "dismissed");
    g_signal_connect(m_dialog, "response", G_CALLBACK(onResponse), this);
    // GTK destroys the dialog itself along with the window it stands over (as the app ends).
    g_signal_connect(m_dialog, "destroy", G_CALLBACK(onDialogDestroyed), this);
    gtk_window_present(GTK_WINDOW(m_dialog));
}

void PageDialogView::onFieldChanged(GtkEditable* field, gpointer data)
{
    static_cast<PageDialogView*>(data)->m_presenter.editPromptText(gtk_editable_get_text(field));
}

void PageDialogView::onDialogDestroyed(GtkWidget* dialog, gpointer data)
{
    auto* self = static_cast<PageDialogView*>(data);
    // Nothing is answered here: the request waits on in the engine, which answers it when its tab
    // or the engine ends. The dialog's controls may be gone already, and their handlers with them.
    if (self->m_dialog != dialog)
        return;
    g_signal_handlers_disconnect_by_data(dialog, self);
    self->m_dialog = nullptr;
    self->m_field = nullptr;
    self->m_blockMore = nullptr;
    self->m_shownRequest.reset();
}

void PageDialogView::onBlockMoreToggled(GtkCheckButton* button, gpointer data)
{
    static_cast<PageDialogView*>(data)->m_presenter.setBlocksMoreDialogs(gtk_check_button_get_active(button));
}

void PageDialogView::onResponse(GtkWidget*, const char* response, gpointer data)
{
    auto* self = static_cast<PageDialogView*>(data);
    // The dialog closes itself after this answer; the answer may bring the next request.
    self->disconnectControls();
    std::string_view answer(response);
    if (answer == "ok")
        self->m_presenter.answerOK();
    else if (answer == "cancel")
        self->m_presenter.answerCancel();
    else
        self->m_presenter.dismissJSDialogCancelled();
}

} // namespace sorvanite
