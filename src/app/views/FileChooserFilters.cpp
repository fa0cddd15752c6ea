/*
 * Appends a catch-all filter to a file chooser.
 */
#include "views/FileChooserFilters.h"

namespace sorvanite {

void addAllFilesFilter(GtkFileChooser* chooser)
{
    GtkFileFilter* any = gtk_file_filter_new();
    gtk_file_filter_set_name(any, "All files");
    gtk_file_filter_add_pattern(any, "*");
    gtk_file_chooser_add_filter(chooser, any);
    // The chooser keeps its own reference, so this one is released.
    g_object_unref(any);
}

} // namespace sorvanite
