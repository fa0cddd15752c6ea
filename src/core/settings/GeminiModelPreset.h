#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// The Gemini model choice. The first three raw values are the model identifiers themselves.
enum class GeminiModelPreset { flash25, pro25, flashLite25, custom };

template<>
struct RawValues<GeminiModelPreset> {
    static constexpr std::array<std::string_view, 4> texts{"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.5-flash-lite", "custom"};
};

std::string_view displayName(GeminiModelPreset value);

} // namespace sorvanite
