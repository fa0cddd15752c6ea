/*
 * Finds the shown name of a background style by its case number, so the names must keep the
 * enumeration's order.
 */
#include "settings/BackgroundStyle.h"

namespace sorvanite {

std::string_view displayName(BackgroundStyle value)
{
    static constexpr std::array<std::string_view, caseCount<BackgroundStyle>()> names{
        "Quantum Wallpaper",
        "Solid Obsidian",
        "Minimal Gradient",
        "Custom Image",
    };
    return names[static_cast<std::size_t>(value)];
}

} // namespace sorvanite
