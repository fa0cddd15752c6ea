#include "views/ShareDialog.h"

#include "base/FileDescriptor.h"
#include "base/UserFileCopy.h"
#include "engine/UserEnvironment.h"
#include "views/FileChooserFolder.h"
#include "views/UserProgramLauncher.h"

#include <adwaita.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gdkmm/clipboard.h>
#include <gtkmm/dialog.h>
#include <string_view>
#include <sys/stat.h>

namespace sorvanite {

ShareDialog::ShareDialog(Gtk::Window* parent, std::vector<std::filesystem::path> files, std::function<void()> closed)
    : m_parent(parent)
    , m_files(std::move(files))
    , m_closed(std::move(closed))
{
    // One file: its name over its full path; several: how many, over their paths, one a line.
    std::string heading = m_files.size() == 1 ? m_files.front().filename().string()
                                              : std::to_string(m_files.size()) + " files";
    std::string body;
    for (const auto& file : m_files)
        body += (body.empty() ? "" : "\n") + file.string();
    m_dialog = adw_message_dialog_new(parent ? parent->gobj() : nullptr, heading.c_str(), body.c_str());
    auto* dialog = ADW_MESSAGE_DIALOG(m_dialog);
    adw_message_dialog_add_responses(dialog, "save", saveCopyTitle, "copy", copyTitle, "open", openWithTitle, "show",
                                     showInFolderTitle, "close", closeTitle, nullptr);
    bool any = !m_files.empty();
    for (const char* response : {"save", "copy", "open", "show"})
        adw_message_dialog_set_response_enabled(dialog, response, any);
    adw_message_dialog_set_default_response(dialog, "close");
    adw_message_dialog_set_close_response(dialog, "close");
    g_signal_connect(m_dialog, "response", G_CALLBACK(onResponse), this);
    // GTK destroys the dialog along with the window it stands over (as the app ends).
    g_signal_connect(m_dialog, "destroy", G_CALLBACK(onDialogDestroyed), this);
    gtk_window_present(GTK_WINDOW(m_dialog));
}

void ShareDialog::onDialogDestroyed(GtkWidget* dialog, gpointer data)
{
    auto* self = static_cast<ShareDialog*>(data);
    if (self->m_dialog == dialog)
        self->m_dialog = nullptr;
}

ShareDialog::~ShareDialog()
{
    // Nothing that finishes from here on reaches this object.
    m_self.reset();
    if (m_dialog) {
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

void ShareDialog::respond(const char* response)
{
    if (m_dialog)
        adw_message_dialog_response(ADW_MESSAGE_DIALOG(m_dialog), response);
}

void ShareDialog::onResponse(GtkWidget*, const char* response, gpointer data)
{
    auto* self = static_cast<ShareDialog*>(data);
    // The dialog closes itself after this answer.
    g_signal_handlers_disconnect_by_data(self->m_dialog, self);
    self->m_dialog = nullptr;
    std::string_view answer(response);
    if (!self->m_files.empty()) {
        if (answer == "save")
            self->saveCopy();
        else if (answer == "copy")
            self->copyToClipboard();
        else if (answer == "open")
            self->openWith();
        else if (answer == "show")
            self->showInFolder();
    }
    self->finishIfDone();
}

void ShareDialog::finishIfDone()
{
    if (m_finished || m_dialog || m_saveChooser || m_appChooser || m_copiesRunning > 0)
        return;
    m_finished = true;
    // Called through a copy, since the owner may destroy this object from it.
    auto closed = m_closed;
    if (closed)
        closed();
}

void ShareDialog::saveCopy()
{
    if (!m_parent)
        return;
    // One file is saved under a name the user picks; several go into a folder the user picks.
    bool single = m_files.size() == 1;
    m_saveChooser = Gtk::FileChooserNative::create(
        saveCopyTitle, *m_parent, single ? Gtk::FileChooser::Action::SAVE : Gtk::FileChooser::Action::SELECT_FOLDER);
    m_saveChooser->set_modal(true);
    openInUserFolder(GTK_FILE_CHOOSER(m_saveChooser->gobj()));
    if (single)
        m_saveChooser->set_current_name(m_files.front().filename().string());
    m_saveChooser->signal_response().connect([weakSelf = std::weak_ptr(m_self)](int response) {
        if (auto self = weakSelf.lock())
            (*self)->saveChosen(response);
    });
    m_saveChooser->show();
}

void ShareDialog::saveChosen(int response)
{
    auto chooser = std::move(m_saveChooser);
    auto target = response == Gtk::ResponseType::ACCEPT ? chooser->get_file() : Glib::RefPtr<Gio::File>();
    if (target) {
        // The copies run in GIO's worker threads; the sources stay where they are.
        bool single = m_files.size() == 1;
        m_copyFailures.clear();
        for (const auto& file : m_files) {
            auto destination = single ? target : target->get_child(file.filename().string());
            ++m_copiesRunning;
            if (destination->get_path().empty())
                copyElsewhere(file, destination);
            else
                copyToFile(file, destination->get_path());
        }
    }
    finishIfDone();
}

namespace {

// One copy to a file of the local file system, made in a worker thread.
struct FileCopyJob {
    std::filesystem::path source;
    std::filesystem::path destination;
    mode_t newFileMode;
    std::weak_ptr<ShareDialog*> dialog;
    std::string failure;
};

} // namespace

void ShareDialog::copyToFile(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    // A copy is the user's file, written as cp writes it: a new one gets the mode the user's mask
    // gives, not the private source's, and a file it goes over keeps its mode and its links.
    auto job = std::make_unique<FileCopyJob>(
        FileCopyJob{source, destination, UserEnvironment::savedFileMode(), m_self, {}});
    GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer) {
        auto& done = *static_cast<FileCopyJob*>(g_task_get_task_data(G_TASK(result)));
        if (auto self = done.dialog.lock())
            (*self)->copyFinished(done.failure);
    }, nullptr);
    // The task owns the job from here on.
    g_task_set_task_data(task, job.release(), [](gpointer data) { std::unique_ptr<FileCopyJob>(static_cast<FileCopyJob*>(data)); });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto& work = *static_cast<FileCopyJob*>(data);
        if (auto copied = UserFileCopy::copy(work.source, work.destination, work.newFileMode); !copied)
            work.failure = copied.error();
        g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
}

void ShareDialog::copyElsewhere(const std::filesystem::path& source, const Glib::RefPtr<Gio::File>& destination)
{
    // Outside the local file system the copy gets what that file system gives.
    auto from = Gio::File::create_for_path(source.string());
    from->copy_async(
        destination,
        [weakSelf = std::weak_ptr(m_self), from, destination](Glib::RefPtr<Gio::AsyncResult>& result) {
            std::string failure;
            try {
                from->copy_finish(result);
            } catch (const Glib::Error& error) {
                failure = destination->get_parse_name() + ": " + error.what();
            }
            if (auto self = weakSelf.lock())
                (*self)->copyFinished(failure);
        },
        Gio::File::CopyFlags::OVERWRITE | Gio::File::CopyFlags::TARGET_DEFAULT_PERMS);
}

void ShareDialog::copyFinished(const std::string& failure)
{
    --m_copiesRunning;
    if (!failure.empty())
        m_copyFailures.push_back(failure);
    if (m_copiesRunning == 0 && !m_copyFailures.empty()) {
        std::string message;
        for (const auto& each : m_copyFailures)
            message += (message.empty() ? "" : "\n") + each;
        m_copyFailures.clear();
        reportFailure(saveFailedTitle, message);
    }
    finishIfDone();
}

void ShareDialog::reportFailure(const char* heading, const std::string& message)
{
    // Closes itself when answered; it outlives this object if need be.
    GtkWidget* alert = adw_message_dialog_new(m_parent ? m_parent->gobj() : nullptr, heading, message.c_str());
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(alert), "close", closeTitle);
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    gtk_window_present(GTK_WINDOW(alert));
}

void ShareDialog::copyToClipboard()
{
    if (!m_parent)
        return;
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(m_parent->gobj()));
    if (m_files.size() == 1) {
        GFile* file = g_file_new_for_path(m_files.front().c_str());
        gdk_clipboard_set(clipboard, G_TYPE_FILE, file);
        g_object_unref(file);
        return;
    }
    GSList* list = nullptr;
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
        list = g_slist_prepend(list, g_file_new_for_path(it->c_str()));
    gdk_clipboard_set(clipboard, GDK_TYPE_FILE_LIST, list);
    g_slist_free_full(list, g_object_unref);
}

void ShareDialog::openWith()
{
    // The chooser offers the applications for the first file's type; the chosen one gets them all.
    GFile* file = g_file_new_for_path(m_files.front().c_str());
    m_appChooser = gtk_app_chooser_dialog_new(m_parent ? m_parent->gobj() : nullptr, GTK_DIALOG_MODAL, file);
    g_object_unref(file);
    m_defaultProgramsListMode = modeOfDefaultProgramsList();
    // After the chooser's own handler, which records the chosen program.
    g_signal_connect_after(m_appChooser, "response", G_CALLBACK(onAppChosen), this);
    gtk_window_present(GTK_WINDOW(m_appChooser));
}

void ShareDialog::onAppChosen(GtkDialog* chooser, int response, gpointer data)
{
    auto* self = static_cast<ShareDialog*>(data);
    g_signal_handlers_disconnect_by_data(chooser, self);
    self->m_appChooser = nullptr;
    keepModeOfDefaultProgramsList(self->m_defaultProgramsListMode);
    if (response == GTK_RESPONSE_OK) {
        if (GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser))) {
            GList* files = nullptr;
            for (auto it = self->m_files.rbegin(); it != self->m_files.rend(); ++it)
                files = g_list_prepend(files, g_file_new_for_path(it->c_str()));
            GError* error = nullptr;
            if (!UserProgramLauncher::launch(app, files, gtk_widget_get_display(GTK_WIDGET(chooser)), &error))
                self->reportFailure(openFailedTitle, error ? error->message : "The application did not start.");
            g_clear_error(&error);
            g_list_free_full(files, g_object_unref);
            g_object_unref(app);
        }
    }
    gtk_window_destroy(GTK_WINDOW(chooser));
    self->finishIfDone();
}

namespace {

std::filesystem::path defaultProgramsListPath()
{
    return std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list";
}

} // namespace

std::optional<mode_t> ShareDialog::modeOfDefaultProgramsList()
{
    // The file a link there names: GLib writes its new list in place of the path.
    struct stat info {};
    if (::stat(defaultProgramsListPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<mode_t>(info.st_mode & 0777);
}

void ShareDialog::keepModeOfDefaultProgramsList(std::optional<mode_t> before)
{
    // The list itself, never a link put in its place nor a file of someone else's.
    FileDescriptor list(::open(defaultProgramsListPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!list || ::fstat(list.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return;
    mode_t wanted = before.value_or(UserEnvironment::savedFileMode());
    if ((info.st_mode & 07777) != wanted)
        (void)::fchmod(list.get(), wanted);
}

void ShareDialog::showInFolder()
{
    GdkDisplay* display = m_parent ? gtk_widget_get_display(GTK_WIDGET(m_parent->gobj())) : gdk_display_get_default();
    GError* error = nullptr;
    // No file manager on this desktop, for one.
    if (!UserProgramLauncher::showFolder(m_files.front().parent_path(), display, &error))
        reportFailure(showFailedTitle, error ? error->message : "The folder could not be shown.");
    g_clear_error(&error);
}

} // namespace sorvanite
