#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// The user-agent text that new web views send; the texts themselves are resolved by
// SettingsManager::resolvedUserAgent. The labels do not follow the raw values.
enum class UserAgentPreset { macosSafari, minimalGeneric, firefoxLike, custom };

template<>
struct RawValues<UserAgentPreset> {
    static constexpr std::array<std::string_view, 4> texts{"macosSafari", "minimalGeneric", "firefoxLike", "custom"};
};

std::string_view displayName(UserAgentPreset value);

} // namespace sorvanite
