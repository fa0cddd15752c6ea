#pragma once

#include "base/Uuid.h"
#include "engine/policy/PageDialogKind.h"

#include <string>

namespace sorvanite {

// One page's request for an alert, a confirm or a prompt, as the screens show it.
struct PageDialog {
    Uuid id;
    // The tab whose page asked.
    Uuid tabID;
    PageDialogKind kind = PageDialogKind::alert;
    std::string message;
    // The prompt's default text; empty for the other kinds.
    std::string defaultText;
    // Who asks, shown beside the title: the host of the page for the top page's own dialogs (""
    // when it has none), "a frame inside the page" for a frame's (see PageDialogOrigin).
    std::string host;

    // The kind's title, followed by " — " and the host when there is one.
    std::string title() const;

    bool operator==(const PageDialog&) const = default;
};

} // namespace sorvanite
