#pragma once

#include <gtk/gtk.h>

namespace sorvanite {

// Opens `chooser` in the user's downloads folder, else the home folder: never in the folder the
// process was started from.
void openInUserFolder(GtkFileChooser* chooser);

} // namespace sorvanite
