/*
 * Finds the shown name of a key storage mode by its case number, so the names must keep the
 * enumeration's order.
 */
#include "settings/GeminiKeyStorageMode.h"

namespace sorvanite {

std::string_view displayName(GeminiKeyStorageMode value)
{
    static constexpr std::array<std::string_view, caseCount<GeminiKeyStorageMode>()> names{
        "RAM-Only (Wiped on Quit / Burn)",
        "Apple Keychain (This Device Only)",
    };
    return names[static_cast<std::size_t>(value)];
}

} // namespace sorvanite
