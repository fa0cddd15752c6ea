#include "views/VaultMessageDialog.h"

#include <gtkmm/root.h>

namespace sorvanite {

GtkWindow* VaultMessageDialog::windowOf(Gtk::Widget& widget)
{
    auto* root = widget.get_root();
    return root && GTK_IS_WINDOW(root->gobj()) ? GTK_WINDOW(root->gobj()) : nullptr;
}

VaultMessageDialog::VaultMessageDialog(GtkWindow* parent, const std::string& heading, const std::string& body,
                                       const std::vector<Response>& responses, const std::string& closeResponse,
                                       Handler handler, GtkWidget* extraChild)
    : m_handler(std::move(handler))
{
    GtkWidget* dialog = adw_message_dialog_new(parent, heading.c_str(), body.empty() ? nullptr : body.c_str());
    // GTK keeps its own reference to a toplevel until it is destroyed; this one is ours.
    m_dialog.reset(GTK_WIDGET(g_object_ref(dialog)));
    auto* message = ADW_MESSAGE_DIALOG(dialog);
    for (const auto& response : responses) {
        adw_message_dialog_add_response(message, response.id.c_str(), response.label.c_str());
        adw_message_dialog_set_response_appearance(message, response.id.c_str(), response.appearance);
        if (response.appearance == ADW_RESPONSE_SUGGESTED)
            adw_message_dialog_set_default_response(message, response.id.c_str());
    }
    adw_message_dialog_set_close_response(message, closeResponse.c_str());
    if (extraChild)
        adw_message_dialog_set_extra_child(message, extraChild);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), this);
}

VaultMessageDialog::~VaultMessageDialog()
{
    g_signal_handlers_disconnect_by_data(m_dialog.get(), this);
    if (!m_answered) {
        // As on an answer (onResponse): the focus leaves the fields before they go.
        gtk_window_set_focus(GTK_WINDOW(m_dialog.get()), nullptr);
        gtk_window_destroy(GTK_WINDOW(m_dialog.get()));
        return;
    }
    // Answered: this may run inside the dialog's own answer, before the dialog's button has
    // closed it, so the window goes once the main loop is idle again (destroying a window twice
    // does nothing). A dialog answered without its buttons closes the same way.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer window) -> gboolean {
            gtk_window_destroy(GTK_WINDOW(window));
            return G_SOURCE_REMOVE;
        },
        m_dialog.release(), g_object_unref);
}

void VaultMessageDialog::present()
{
    gtk_window_present(GTK_WINDOW(m_dialog.get()));
}

void VaultMessageDialog::onResponse(AdwMessageDialog* dialog, const char* response, gpointer data)
{
    auto* self = static_cast<VaultMessageDialog*>(data);
    if (std::exchange(self->m_answered, true))
        return;
    // Focus leaves the dialog's fields while they are all still alive. A password entry's inner
    // text outlives the entry when the closing dialog drops it with the focus on it, and its
    // focus change then reaches the entry's handler after the entry is gone (GTK 4.8).
    gtk_window_set_focus(GTK_WINDOW(dialog), nullptr);
    // The handler may destroy this object; it runs last.
    Handler handler = self->m_handler;
    handler(response ? response : "");
}

} // namespace sorvanite
