#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// What a new tab opens.
enum class HomepageMode { startPage, blank, customURL };

template<>
struct RawValues<HomepageMode> {
    static constexpr std::array<std::string_view, 3> texts{"startPage", "blank", "customURL"};
};

std::string_view displayName(HomepageMode value);

} // namespace sorvanite
