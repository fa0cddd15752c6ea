#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// Where the assistant's API keys live.
enum class GeminiKeyStorageMode { ramOnly, keychain };

template<>
struct RawValues<GeminiKeyStorageMode> {
    static constexpr std::array<std::string_view, 2> texts{"ramOnly", "keychain"};
};

std::string_view displayName(GeminiKeyStorageMode value);

} // namespace sorvanite
