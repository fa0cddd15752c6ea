#pragma once

#include <adwaita.h>

namespace sorvanite::test {

// The message dialog that is shown, if any, among all of the process's windows.
AdwMessageDialog* openMessageDialog();

// The file chooser dialog that is shown, if any (a native chooser without a portal is one).
GtkFileChooserDialog* openFileChooserDialog();

} // namespace sorvanite::test
