#pragma once

#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sorvanite {

// The app's share sheet for one or more files, as a desktop dialog: "Save a Copy…" (a file
// chooser, then copies made in the background), "Copy" (the files on the clipboard), "Open With…"
// (the desktop's application chooser) and "Show in Folder" (the file manager on the first file's
// folder). The copies and the programs started are the user's: a copy gets the mode the user's
// mask gives, a copy over a file keeps its mode, owner and links (UserFileCopy: a failed copy
// leaves a file of one name as it was; a folder, named pipe, socket or device is refused at once), the desktop's list of the programs the
// user chose keeps its mode when the chooser records one in it, and a program starts with the user's mask and environment (UserProgramLauncher). Every screen that offers a file shares it through this dialog.
//
// Presented at construction. `closed` runs once, when the dialog has been answered and what the
// answer opened has finished too: the save chooser and the copies it started, or the application
// chooser (the owner may destroy the object from it). A copy that fails (said with the file the
// user chose), an application or a folder that does not open, is said in a message dialog. Destroying the object takes a dialog
// or a chooser that is still up away without calling `closed`; copies already started finish.
class ShareDialog final {
public:
    static constexpr const char* saveCopyTitle = "Save a Copy…";
    static constexpr const char* copyTitle = "Copy";
    static constexpr const char* openWithTitle = "Open With…";
    static constexpr const char* showInFolderTitle = "Show in Folder";
    static constexpr const char* closeTitle = "Close";
    static constexpr const char* saveFailedTitle = "Could Not Save a Copy";
    static constexpr const char* openFailedTitle = "Could Not Open the File";
    static constexpr const char* showFailedTitle = "Could Not Show the Folder";

    ShareDialog(Gtk::Window* parent, std::vector<std::filesystem::path> files, std::function<void()> closed);
    ~ShareDialog();
    ShareDialog(const ShareDialog&) = delete;
    ShareDialog& operator=(const ShareDialog&) = delete;

    // The dialog while it is up, else null.
    GtkWidget* dialog() const { return m_dialog; }
    // Until `closed` runs: the dialog, a chooser it opened or a copy it started is not done.
    bool isActive() const { return !m_finished; }
    const std::vector<std::filesystem::path>& files() const { return m_files; }
    // Answers the dialog as its button `response` would ("save", "copy", "open", "show", "close").
    void respond(const char* response);

private:
    static void onResponse(GtkWidget* dialog, const char* response, gpointer self);
    static void onDialogDestroyed(GtkWidget* dialog, gpointer self);
    static void onAppChosen(GtkDialog* chooser, int response, gpointer self);
    void saveCopy();
    void saveChosen(int response);
    // A copy to a file of the local file system (UserFileCopy), or to another place through GIO.
    void copyToFile(const std::filesystem::path& source, const std::filesystem::path& destination);
    void copyElsewhere(const std::filesystem::path& source, const Glib::RefPtr<Gio::File>& destination);
    void copyFinished(const std::string& failure);
    void copyToClipboard();
    void openWith();
    // GLib records the program the user chooses in the user's list of default programs, rewriting
    // it under the process's mask: the list's mode before the chooser, to keep (none: no list).
    static std::optional<mode_t> modeOfDefaultProgramsList();
    // Gives the list the mode it had, or a list GLib made the mode the user's mask gives.
    static void keepModeOfDefaultProgramsList(std::optional<mode_t> before);
    void showInFolder();
    void reportFailure(const char* heading, const std::string& message);
    // Runs `closed` once nothing is left open; the last thing done with the object.
    void finishIfDone();

    Gtk::Window* m_parent;
    std::vector<std::filesystem::path> m_files;
    std::function<void()> m_closed;
    GtkWidget* m_dialog = nullptr;
    Glib::RefPtr<Gtk::FileChooserNative> m_saveChooser;
    GtkWidget* m_appChooser = nullptr;
    std::optional<mode_t> m_defaultProgramsListMode;
    int m_copiesRunning = 0;
    std::vector<std::string> m_copyFailures;
    bool m_finished = false;
    // Held weakly by the copies' completions, which may outlive the object.
    std::shared_ptr<ShareDialog*> m_self = std::make_shared<ShareDialog*>(this);
};

} // namespace sorvanite
