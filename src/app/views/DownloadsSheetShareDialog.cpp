/*
 * Puts up a message dialog offering actions on one file and carries out the one chosen. Each
 * answer arrives in onResponse(), which lets go of the dialog, starts the action and then calls
 * `closed`. Saving a copy and opening with an application bring up a second dialog, held in a
 * member. The destructor takes down whichever dialogs are still up, so the object has to live as
 * long as they are needed.
 */
#include "views/DownloadsSheetShareDialog.h"

#include <adwaita.h>
#include <gdkmm/clipboard.h>
#include <gtkmm/dialog.h>
#include <giomm/appinfo.h>
#include <string_view>

namespace sorvanite {

DownloadsSheetShareDialog::DownloadsSheetShareDialog(Gtk::Window* parent, std::filesystem::path file,
                                                     std::function<void()> closed)
    : m_parent(parent)
    , m_file(std::move(file))
    , m_closed(std::move(closed))
{
    std::string name = m_file.filename().string();
    // The heading is the bare file name and the body the full path, so the user can read where the
    // file is even if no action works.
    m_dialog = adw_message_dialog_new(parent ? parent->gobj() : nullptr, name.c_str(), m_file.c_str());
    auto* dialog = ADW_MESSAGE_DIALOG(m_dialog);
    adw_message_dialog_add_responses(dialog, "save", saveCopyTitle, "copy", copyTitle, "open", openWithTitle, "show",
                                     showInFolderTitle, "close", closeTitle, nullptr);
    // Enter, Escape and closing the window all answer "close", which starts no action but still
    // runs `closed`.
    adw_message_dialog_set_default_response(dialog, "close");
    adw_message_dialog_set_close_response(dialog, "close");
    g_signal_connect(m_dialog, "response", G_CALLBACK(onResponse), this);
    gtk_window_present(GTK_WINDOW(m_dialog));
}

DownloadsSheetShareDialog::~DownloadsSheetShareDialog()
{
    if (m_dialog) {
        // Disconnected before the destruction, so that taking the dialog away cannot come back as
        // an answer.
        g_signal_handlers_disconnect_by_data(m_dialog, this);
        gtk_window_destroy(GTK_WINDOW(m_dialog));
    }
    if (m_appChooser) {
        g_signal_handlers_disconnect_by_data(m_appChooser, this);
        gtk_window_destroy(GTK_WINDOW(m_appChooser));
    }
    if (m_saveChooser)
        m_saveChooser->hide();
}

void DownloadsSheetShareDialog::respond(const char* response)
{
    // Once the dialog has been answered the pointer is null, and a further call does nothing.
    if (m_dialog)
        adw_message_dialog_response(ADW_MESSAGE_DIALOG(m_dialog), response);
}

void DownloadsSheetShareDialog::onResponse(GtkWidget*, const char* response, gpointer data)
{
    auto* self = static_cast<DownloadsSheetShareDialog*>(data);
    // The dialog closes itself after this answer.
    g_signal_handlers_disconnect_by_data(self->m_dialog, self);
    self->m_dialog = nullptr;
    std::string_view answer(response);
    if (answer == "save")
        self->saveCopy();
    else if (answer == "copy")
        self->copyToClipboard();
    else if (answer == "open")
        self->openWith();
    else if (answer == "show")
        self->showInFolder();
    // Called through a local copy because the owner may destroy this object inside the call, and
    // the member with it. Nothing of `self` is touched afterwards. `closed` must hold a callable,
    // as calling an empty std::function throws.
    auto closed = self->m_closed;
    closed();
}

void DownloadsSheetShareDialog::saveCopy()
{
    if (!m_parent)
        return;
    // The member keeps the native chooser alive: it is not a widget, and its parent window does
    // not own it.
    m_saveChooser = Gtk::FileChooserNative::create(saveCopyTitle, *m_parent, Gtk::FileChooser::Action::SAVE);
    m_saveChooser->set_current_name(m_file.filename().string());
    m_saveChooser->signal_response().connect([this](int response) {
        if (response != Gtk::ResponseType::ACCEPT)
            return;
        auto target = m_saveChooser->get_file();
        if (!target)
            return;
        // The copy runs in GIO's worker threads; the source stays where it is.
        Gio::File::create_for_path(m_file.string())
            ->copy_async(target, [](Glib::RefPtr<Gio::AsyncResult>&) {}, Gio::File::CopyFlags::OVERWRITE);
    });
    m_saveChooser->show();
}

void DownloadsSheetShareDialog::copyToClipboard()
{
    if (!m_parent)
        return;
    GFile* file = g_file_new_for_path(m_file.c_str());
    // The clipboard takes its own reference to the file object, so the one created here is
    // released below.
    gdk_clipboard_set(gtk_widget_get_clipboard(GTK_WIDGET(m_parent->gobj())), G_TYPE_FILE, file);
    g_object_unref(file);
}

void DownloadsSheetShareDialog::openWith()
{
    GFile* file = g_file_new_for_path(m_file.c_str());
    m_appChooser = gtk_app_chooser_dialog_new(m_parent ? m_parent->gobj() : nullptr, GTK_DIALOG_MODAL, file);
    g_object_unref(file);
    g_signal_connect(m_appChooser, "response", G_CALLBACK(onAppChosen), this);
    gtk_window_present(GTK_WINDOW(m_appChooser));
}

void DownloadsSheetShareDialog::onAppChosen(GtkDialog* chooser, int response, gpointer data)
{
    auto* self = static_cast<DownloadsSheetShareDialog*>(data);
    if (response == GTK_RESPONSE_OK) {
        // Null when no application is selected. Otherwise the caller owns the reference and has to
        // release it.
        if (GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser))) {
            GFile* target = g_file_new_for_path(self->m_file.c_str());
            // A list of one element on the stack, which needs no freeing. `target` must stay alive
            // until the launch call has returned.
            GList files{target, nullptr, nullptr};
            GError* error = nullptr;
            if (!g_app_info_launch(app, &files, nullptr, &error)) {
                g_warning("Open With: %s", error ? error->message : "the application did not start");
                g_clear_error(&error);
            }
            g_object_unref(target);
            g_object_unref(app);
        }
    }
    // Reached for every response, cancelling included, since this chooser does not close by
    // itself.
    g_signal_handlers_disconnect_by_data(chooser, self);
    self->m_appChooser = nullptr;
    gtk_window_destroy(GTK_WINDOW(chooser));
}

void DownloadsSheetShareDialog::showInFolder()
{
    auto folder = Gio::File::create_for_path(m_file.parent_path().string());
    try {
        // Opening the folder's URI leaves the choice of program to the desktop. Failure is thrown,
        // and is only logged.
        Gio::AppInfo::launch_default_for_uri(folder->get_uri());
    } catch (const Glib::Error& error) {
        // No file manager on this desktop; the dialog has shown where the file is.
        g_warning("Show in Folder: %s", error.what());
    }
}

} // namespace sorvanite
