#pragma once

#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>
#include <vector>

namespace sorvanite {

// The app's share sheet for one or more files, as a desktop dialog: "Save a Copy…" (a file
// chooser, then copies made in the background), "Copy" (the files on the clipboard), "Open With…"
// (the desktop's application chooser) and "Show in Folder" (the file manager on the first file's
// folder). Every screen that offers a file shares it through this dialog.
//
// Presented at construction; `closed` runs once when the dialog goes away by any of its answers
// (the owner may destroy the object from it). Destroying the object takes a dialog that is still
// up away without calling `closed`.
class ShareDialog final {
public:
    static constexpr const char* saveCopyTitle = "Save a Copy…";
    static constexpr const char* copyTitle = "Copy";
    static constexpr const char* openWithTitle = "Open With…";
    static constexpr const char* showInFolderTitle = "Show in Folder";
    static constexpr const char* closeTitle = "Close";

    ShareDialog(Gtk::Window* parent, std::vector<std::filesystem::path> files, std::function<void()> closed);
    ~ShareDialog();
    ShareDialog(const ShareDialog&) = delete;
    ShareDialog& operator=(const ShareDialog&) = delete;

    // The dialog while it is up, else null.
    GtkWidget* dialog() const { return m_dialog; }
    const std::vector<std::filesystem::path>& files() const { return m_files; }
    // Answers the dialog as its button `response` would ("save", "copy", "open", "show", "close").
    void respond(const char* response);

private:
    static void onResponse(GtkWidget* dialog, const char* response, gpointer self);
    static void onAppChosen(GtkDialog* chooser, int response, gpointer self);
    void saveCopy();
    void copyToClipboard();
    void openWith();
    void showInFolder();

    Gtk::Window* m_parent;
    std::vector<std::filesystem::path> m_files;
    std::function<void()> m_closed;
    GtkWidget* m_dialog = nullptr;
    Glib::RefPtr<Gtk::FileChooserNative> m_saveChooser;
    GtkWidget* m_appChooser = nullptr;
};

} // namespace sorvanite
