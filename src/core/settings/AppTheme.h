#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// The colour theme of every screen, the start page and the results page.
enum class AppTheme { quantumCyanViolet, obsidianEmerald, midnightAmber, stealthMono, frostedSlate };

template<>
struct RawValues<AppTheme> {
    static constexpr std::array<std::string_view, 5> texts{"quantumCyanViolet", "obsidianEmerald", "midnightAmber",
                                                           "stealthMono", "frostedSlate"};
};

std::string_view displayName(AppTheme theme);
// "#" and six upper-case hexadecimal digits.
std::string_view primaryAccentHex(AppTheme theme);
std::string_view secondaryAccentHex(AppTheme theme);
// CSS colour texts, inserted as they stand into the internal pages.
std::string_view surfaceRGBA(AppTheme theme);
std::string_view glowPrimaryRGBA(AppTheme theme);
std::string_view glowSecondaryRGBA(AppTheme theme);

} // namespace sorvanite
