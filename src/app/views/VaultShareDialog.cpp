/*
 * Offers an exported file through an alert whose answer picks the action. respond() is the hub:
 * copying and showing the folder act at once and end in finish(), while saving and opening hand
 * over to a second GTK dialog whose static response handler ends there instead. finish() gives
 * control back to the owner, at most once. The C callbacks get a raw `this`, so the object must
 * outlive the choosers' signal connections, which the destructor cuts.
 */
#include "views/VaultShareDialog.h"

#include <gtkmm/root.h>
#include <system_error>

namespace sorvanite {
VaultShareDialog::VaultShareDialog(Gtk::Widget& anchor, std::filesystem::path file, std::function<void()> closed)
    : m_anchor(anchor)
    , m_file(std::move(file))
    , m_closed(std::move(closed))
{
    // The name shown comes from `m_file`, as `file` has already been moved from.
    m_dialog = std::make_unique<VaultMessageDialog>(
        VaultMessageDialog::windowOf(anchor), std::string(heading), m_file.filename().string(),
        std::vector<VaultMessageDialog::Response>{
            {"save", std::string(saveCopyTitle), ADW_RESPONSE_SUGGESTED},
            {"copy", std::string(copyTitle)},
            {"open", std::string(openWithTitle)},
            {"folder", std::string(showInFolderTitle)},
            {"close", std::string(closeTitle)},
        },
        "close", [this](const std::string& response) { respond(response); });
}

VaultShareDialog::~VaultShareDialog()
{
    // Disconnected before the dialog is destroyed, so no response can reach an object that is
    // going away. A chooser that was never opened leaves the pointer null.
    if (m_saveChooser) {
        g_signal_handlers_disconnect_by_data(m_saveChooser.get(), this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_saveChooser.get()));
    }
    if (m_appChooser) {
        g_signal_handlers_disconnect_by_data(m_appChooser.get(), this);
        gtk_window_destroy(GTK_WINDOW(m_appChooser.get()));
    }
}

void VaultShareDialog::present()
{
    m_dialog->present();
}

void VaultShareDialog::respond(const std::string& response)
{
    // The two choosers answer later, so these branches must not call finish(): the owner could
    // destroy this object and with it the chooser just shown.
    if (response == "save")
        saveCopy();
    else if (response == "open")
        openWith();
    else {
        if (response == "copy")
            copyToClipboard();
        else if (response == "folder")
            showInFolder();
        finish();
    }
}

// Moving the callback out first leaves `m_closed` empty, so a second call does nothing, and keeps
// the closure alive on the stack while it runs.
void VaultShareDialog::finish()
{
    // The owner may destroy this object from `closed`; nothing of it is used afterwards.
    if (auto closed = std::exchange(m_closed, nullptr))
        closed();
}

void VaultShareDialog::saveCopy()
{
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(std::string(saveCopyTitle).c_str(), VaultMessageDialog::windowOf(m_anchor),
                                                                GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    m_saveChooser.reset(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), m_file.filename().c_str());
    g_signal_connect(chooser, "response", G_CALLBACK(onSaveResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void VaultShareDialog::copyToClipboard()
{
    GObjectPointer<GFile> file(g_file_new_for_path(m_file.c_str()));
    // The list node sits on the stack; the file list made from it holds its own references. Taking
    // the boxed list passes it to the value, so the unset below frees it.
    GSList files{file.get(), nullptr};
    GdkFileList* list = gdk_file_list_new_from_list(&files);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    g_value_take_boxed(&value, list);
    gdk_clipboard_set_value(gtk_widget_get_clipboard(m_anchor.gobj()), &value);
    g_value_unset(&value);
}

void VaultShareDialog::openWith()
{
    GObjectPointer<GFile> file(g_file_new_for_path(m_file.c_str()));
    GtkWidget* chooser = gtk_app_chooser_dialog_new(VaultMessageDialog::windowOf(m_anchor), GTK_DIALOG_MODAL, file.get());
    // GTK holds its own reference to a toplevel window, so the extra one is what `m_appChooser`
    // may release.
    m_appChooser.reset(GTK_WIDGET(g_object_ref(chooser)));
    g_signal_connect(chooser, "response", G_CALLBACK(onAppChosen), this);
    gtk_window_present(GTK_WINDOW(chooser));
}

void VaultShareDialog::onSaveResponse(GtkNativeDialog* dialog, int answer, gpointer data)
{
    auto* self = static_cast<VaultShareDialog*>(data);
    if (answer == GTK_RESPONSE_ACCEPT) {
        GObjectPointer<GFile> target(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        GObjectPointer<GFile> source(g_file_new_for_path(self->m_file.c_str()));
        if (target)
            g_file_copy(source.get(), target.get(), G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, nullptr);
    }
    // Runs on cancel too, and comes last since `self` may be gone afterwards.
    self->finish();
}

void VaultShareDialog::onAppChosen(GtkDialog* dialog, int answer, gpointer data)
{
    auto* self = static_cast<VaultShareDialog*>(data);
    if (answer == GTK_RESPONSE_OK) {
        GObjectPointer<GAppInfo> app(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog)));
        GObjectPointer<GFile> target(g_file_new_for_path(self->m_file.c_str()));
        GList files{target.get(), nullptr, nullptr};
        if (app)
            g_app_info_launch(app.get(), &files, nullptr, nullptr);
    }
    // Destroyed and forgotten before finish(), whose callback may run the destructor: a pointer
    // left set there would have the dialog destroyed twice.
    g_signal_handlers_disconnect_by_data(dialog, self);
    gtk_window_destroy(GTK_WINDOW(dialog));
    self->m_appChooser.reset();
    self->finish();
}

void VaultShareDialog::showInFolder()
{
    GObjectPointer<GFile> folder(g_file_new_for_path(m_file.parent_path().c_str()));
    std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(folder.get()), g_free);
    gtk_show_uri(VaultMessageDialog::windowOf(m_anchor), uri.get(), GDK_CURRENT_TIME);
}

} // namespace sorvanite
