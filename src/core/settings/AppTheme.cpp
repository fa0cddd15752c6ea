/*
 * Holds the names and colours of the themes in one constant table and answers each public query
 * from one column of a theme's row. The returned views point at string literals, so they stay
 * valid for the whole run.
 */
#include "settings/AppTheme.h"

namespace sorvanite {
namespace {

// Rows are filled by position and each column has the same type, so two swapped texts would still
// compile.
struct ThemeColours {
    std::string_view displayName;
    std::string_view primaryAccentHex;
    std::string_view secondaryAccentHex;
    std::string_view surfaceRGBA;
    std::string_view glowPrimaryRGBA;
    std::string_view glowSecondaryRGBA;
};

const ThemeColours& colours(AppTheme theme)
{
    // Rows follow the case order of AppTheme: midnightAmber is case 2 and takes the third row.
    // Each glow repeats its accent in decimal, as #22D3EE gives 34, 211, 238, so change the two
    // together.
    static constexpr std::array<ThemeColours, caseCount<AppTheme>()> table{{
        {"Quantum Cyan-Violet", "#22D3EE", "#8B5CF6", "rgba(13, 20, 34, 0.72)", "rgba(34, 211, 238, 0.24)",
         "rgba(139, 92, 246, 0.24)"},
        {"Obsidian Emerald", "#10B981", "#14B8A6", "rgba(10, 22, 18, 0.74)", "rgba(16, 185, 129, 0.24)",
         "rgba(20, 184, 166, 0.22)"},
        {"Midnight Amber", "#F59E0B", "#F97316", "rgba(22, 16, 10, 0.74)", "rgba(245, 158, 11, 0.24)",
         "rgba(249, 115, 22, 0.22)"},
        {"Stealth Monochrome", "#E2E8F0", "#94A3B8", "rgba(12, 12, 16, 0.78)", "rgba(226, 232, 240, 0.16)",
         "rgba(148, 163, 184, 0.14)"},
        {"Frosted Slate", "#38BDF8", "#6366F1", "rgba(18, 26, 42, 0.68)", "rgba(56, 189, 248, 0.24)",
         "rgba(99, 102, 241, 0.22)"},
    }};
    return table[static_cast<std::size_t>(theme)];
}

} // namespace

std::string_view displayName(AppTheme theme) { return colours(theme).displayName; }
std::string_view primaryAccentHex(AppTheme theme) { return colours(theme).primaryAccentHex; }
std::string_view secondaryAccentHex(AppTheme theme) { return colours(theme).secondaryAccentHex; }
std::string_view surfaceRGBA(AppTheme theme) { return colours(theme).surfaceRGBA; }
std::string_view glowPrimaryRGBA(AppTheme theme) { return colours(theme).glowPrimaryRGBA; }
std::string_view glowSecondaryRGBA(AppTheme theme) { return colours(theme).glowSecondaryRGBA; }

} // namespace sorvanite
