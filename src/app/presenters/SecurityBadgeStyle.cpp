/*
 * Maps a tab's security state to the badge's icon and colour and passes the text through
 * unchanged. The return after the switch gives a value outside the four states the same look as
 * neutral.
 */
#include "presenters/SecurityBadgeStyle.h"

namespace sorvanite {

SecurityBadgeStyle securityBadgeStyle(BrowserShellModel::SecurityState state, std::string statusText)
{
    using enum BrowserShellModel::SecurityState;
    switch (state) {
    case neutral:
        return {"shield", ShellColor::accent, std::move(statusText)};
    case postQuantum:
        return {"lock.shield.fill", ShellColor::green, std::move(statusText)};
    case classical:
        return {"exclamationmark.lock.fill", ShellColor::orange, std::move(statusText)};
    case blocked:
        return {"xmark.shield.fill", ShellColor::red, std::move(statusText)};
    }
    return {"shield", ShellColor::accent, std::move(statusText)};
}

} // namespace sorvanite
