#pragma once

#include "views/VaultMessageDialog.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace sorvanite {

// The share dialog that offers an exported file: "Save a Copy…" (a file chooser, then a copy),
// "Copy" (the file onto the clipboard), "Open With…" (an application chooser) and "Show in
// Folder". `closed` runs once, when the dialog and whatever it opened are done. Destroying the
// object closes everything without calling `closed`.
class VaultShareDialog {
public:
    static constexpr std::string_view heading = "Share";
    static constexpr std::string_view saveCopyTitle = "Save a Copy…";
    static constexpr std::string_view copyTitle = "Copy";
    static constexpr std::string_view openWithTitle = "Open With…";
    static constexpr std::string_view showInFolderTitle = "Show in Folder";
    static constexpr std::string_view closeTitle = "Close";

    VaultShareDialog(Gtk::Widget& anchor, std::filesystem::path file, std::function<void()> closed);
    ~VaultShareDialog();
    VaultShareDialog(const VaultShareDialog&) = delete;
    VaultShareDialog& operator=(const VaultShareDialog&) = delete;

    void present();
    GtkWindow* window() const { return m_dialog->window(); }

private:
    void respond(const std::string& response);
    void saveCopy();
    void copyToClipboard();
    void openWith();
    void showInFolder();
    void finish();
    static void onSaveResponse(GtkNativeDialog* dialog, int answer, gpointer self);
    static void onAppChosen(GtkDialog* dialog, int answer, gpointer self);

    Gtk::Widget& m_anchor;
    std::filesystem::path m_file;
    std::function<void()> m_closed;
    std::unique_ptr<VaultMessageDialog> m_dialog;
    GObjectPointer<GtkFileChooserNative> m_saveChooser;
    GObjectPointer<GtkWidget> m_appChooser;
};

} // namespace sorvanite
