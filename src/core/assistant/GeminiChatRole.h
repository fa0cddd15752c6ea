#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// Who spoke one turn of the assistant's conversation. Each provider's request names the roles in
// its own words ("model" or "assistant" for the model's turns).
enum class GeminiChatRole { user, model };

template<>
struct RawValues<GeminiChatRole> {
    static constexpr std::array<std::string_view, 2> texts{"user", "model"};
};

} // namespace sorvanite
