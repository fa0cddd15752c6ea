/*
 * Defines the background choices and pairs each case, by position, with the raw text that stands
 * for it in stored settings.
 */
#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// The background of the start page.
enum class BackgroundStyle { quantumWallpaper, solidObsidian, minimalGradient, customImage };

template<>
struct RawValues<BackgroundStyle> {
    static constexpr std::array<std::string_view, 4> texts{"quantumWallpaper", "solidObsidian", "minimalGradient", "customImage"};
};

std::string_view displayName(BackgroundStyle value);

} // namespace sorvanite
