#pragma once

#include "base/RawValueEnum.h"

#include <string>

namespace sorvanite {

// One of five numbered API-key slots per provider. A stored key is named by the provider's raw
// value, ".", and the slot's raw value ("openrouter.secondary").
enum class AIKeySlot { primary, secondary, tertiary, quaternary, quinary };

template<>
struct RawValues<AIKeySlot> {
    static constexpr std::array<std::string_view, 5> texts{"primary", "secondary", "tertiary", "quaternary", "quinary"};
};

std::string_view displayName(AIKeySlot slot);
// "Key #" and the slot's position, 1 to 5.
std::string shortLabel(AIKeySlot slot);
// "#" and the slot's position.
std::string compactBadge(AIKeySlot slot);

} // namespace sorvanite
