#pragma once

#include <filesystem>
#include <functional>
#include <giomm/file.h>
#include <gtk/gtk.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

namespace sorvanite {

// The app's share sheet for one file, as a desktop dialog: "Save a Copy…" (a file chooser, then
// a copy made in the background), "Copy" (the file on the clipboard), "Open With…" (the
// desktop's application chooser) and "Show in Folder" (the file manager on the file's folder).
// The downloads sheet and the TLS inspector's exports offer their files through it.
//
// Presented at construction; `closed` runs once when the dialog goes away by any of its answers.
// Destroying the object takes a dialog that is still up away without calling `closed`.
class DownloadsSheetShareDialog final {
public:
    static constexpr const char* saveCopyTitle = "Save a Copy…";
    static constexpr const char* copyTitle = "Copy";
    static constexpr const char* openWithTitle = "Open With…";
    static constexpr const char* showInFolderTitle = "Show in Folder";
    static constexpr const char* closeTitle = "Close";

    DownloadsSheetShareDialog(Gtk::Window* parent, std::filesystem::path file, std::function<void()> closed);
    ~DownloadsSheetShareDialog();
    DownloadsSheetShareDialog(const DownloadsSheetShareDialog&) = delete;
    DownloadsSheetShareDialog& operator=(const DownloadsSheetShareDialog&) = delete;

    // The dialog while it is up, else null (for tests).
    GtkWidget* dialog() const { return m_dialog; }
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
    std::filesystem::path m_file;
    std::function<void()> m_closed;
    GtkWidget* m_dialog = nullptr;
    Glib::RefPtr<Gtk::FileChooserNative> m_saveChooser;
    GtkWidget* m_appChooser = nullptr;
};

} // namespace sorvanite
