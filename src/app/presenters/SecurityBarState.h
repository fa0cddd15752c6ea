#pragma once

#include "presenters/SecurityBadgeStyle.h"
#include "presenters/ShellColor.h"

#include <optional>
#include <string>

namespace sorvanite {

// What the top security bar shows.
struct SecurityBarState {
    struct Pill {
        std::string text;
        ShellColor color;
        bool operator==(const Pill&) const = default;
    };

    SecurityBadgeStyle badge;
    // Shown while a tunnel mode is chosen or the kill switch is on.
    std::optional<Pill> tunnelPill;
    bool torPillShown = false;
    std::string spywareShieldSystemImage;
    ShellColor spywareShieldColor = ShellColor::secondary;
    std::string accentColorHex;

    bool operator==(const SecurityBarState&) const = default;
};

} // namespace sorvanite
