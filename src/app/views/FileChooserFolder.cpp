#include "views/FileChooserFolder.h"

#include "webkit/GObjectPointer.h"

namespace sorvanite {

void openInUserFolder(GtkFileChooser* chooser)
{
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const char* folder = downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
    GObjectPointer<GFile> start(g_file_new_for_path(folder));
    // A folder that cannot be shown leaves the chooser where GTK starts it.
    gtk_file_chooser_set_current_folder(chooser, start.get(), nullptr);
}

} // namespace sorvanite
