#pragma once

#include <gtk/gtk.h>

namespace sorvanite {

// Adds the "All files" choice after a chooser's own filters, so the user can pick a file whose
// name or type the filters do not know.
void addAllFilesFilter(GtkFileChooser* chooser);

} // namespace sorvanite
