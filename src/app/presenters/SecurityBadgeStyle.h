#pragma once

#include "presenters/BrowserShellModel.h"
#include "presenters/ShellColor.h"

#include <string>

namespace sorvanite {

// The security badge's icon, colour and text for a tab's security state; the text is the status
// text as given.
struct SecurityBadgeStyle {
    std::string systemImage;
    ShellColor color;
    std::string text;

    bool operator==(const SecurityBadgeStyle&) const = default;
};

SecurityBadgeStyle securityBadgeStyle(BrowserShellModel::SecurityState state, std::string statusText);

} // namespace sorvanite
