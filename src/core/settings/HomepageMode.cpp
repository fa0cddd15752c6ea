/*
 * Finds the shown name of a homepage mode by its case number, so the names must follow the
 * enumeration's order.
 */
#include "settings/HomepageMode.h"

namespace sorvanite {

std::string_view displayName(HomepageMode value)
{
    static constexpr std::array<std::string_view, caseCount<HomepageMode>()> names{
        "Sorvanite Start Page",
        "Blank Page (about:blank)",
        "Custom URL",
    };
    return names[static_cast<std::size_t>(value)];
}

} // namespace sorvanite
