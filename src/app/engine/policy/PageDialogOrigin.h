#pragma once

#include "shields/UserScript.h"

#include <optional>
#include <string>
#include <string_view>

// Who asks for a page dialog. WebKitGTK tells the UI process a dialog's message but not the frame
// that asked, and a frame of another origin (an advertisement) must never borrow the site's name.
// So the top frame of every tab marks its own dialogs: a script that runs in the top frame before
// any script of the page wraps alert, confirm and prompt and puts a secret of this process in
// front of the message. A dialog whose message carries the mark comes from the top page (or from a
// frame of the same origin, which can call the top page's functions); any other comes from a frame
// inside the page and is shown as such. The mark never reaches the screen.
namespace sorvanite::PageDialogOrigin {

// What the dialog's title names instead of the host when a frame inside the page asks.
inline constexpr std::string_view frameInsideThePage = "a frame inside the page";

// The script for the top frame of every tab; none when the system random generator gave no mark
// (every dialog is then shown as a frame's).
const std::optional<UserScript>& markingScript();

struct Origin {
    bool fromTopFrame = false;
    // The page's own message, without the mark.
    std::string message;
};

// The origin of a dialog with `message`, given the process's mark.
Origin classify(std::string_view message);
// The same with another mark (empty: no mark was made).
Origin classify(std::string_view message, std::string_view mark);

} // namespace sorvanite::PageDialogOrigin
