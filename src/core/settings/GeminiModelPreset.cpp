/*
 * Finds the shown name of a Gemini model preset by its case number; these are labels, while the
 * model identifiers are the raw values.
 */
#include "settings/GeminiModelPreset.h"

namespace sorvanite {

std::string_view displayName(GeminiModelPreset value)
{
    static constexpr std::array<std::string_view, caseCount<GeminiModelPreset>()> names{
        "Gemini 2.5 Flash (Fast & Balanced)",
        "Gemini 2.5 Pro (Deep Security Analysis)",
        "Gemini 2.5 Flash-Lite (Ultra-Fast)",
        "Custom Gemini Model ID",
    };
    return names[static_cast<std::size_t>(value)];
}

} // namespace sorvanite
