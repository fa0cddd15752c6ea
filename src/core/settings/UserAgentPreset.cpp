/*
 * Looks up a preset's label by its numeric enumerator value, so the array must keep the order of
 * the enumerators.
 */
#include "settings/UserAgentPreset.h"

namespace sorvanite {

std::string_view displayName(UserAgentPreset value)
{
    static constexpr std::array<std::string_view, caseCount<UserAgentPreset>()> names{
        "iPhone Safari (Default)",
        "Minimal Generic iOS Safari",
        "Desktop macOS Safari",
        "Custom User-Agent",
    };
    return names[static_cast<std::size_t>(value)];
}

} // namespace sorvanite
