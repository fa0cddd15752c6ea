#pragma once

#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite::test {

// Every image in `root`'s widget tree (popovers included) that does not show an icon of the
// display's icon theme: a name the theme lacks, or the "image-missing" that GTK shows for a file
// it could not load. Each entry names the image's icon, or its kind of content.
std::vector<std::string> imagesWithoutThemeIcon(GtkWidget* root);

// Whether a label in `root`'s widget tree that GTK would draw (it and its ancestors visible)
// shows exactly `text`, after any markup has been read.
bool showsLabel(GtkWidget* root, std::string_view text);

} // namespace sorvanite::test
