#pragma once

#include <adwaita.h>

namespace sorvanite::test {

// The message dialog that is shown, if any, among all of the process's windows.
AdwMessageDialog* openMessageDialog();

} // namespace sorvanite::test
