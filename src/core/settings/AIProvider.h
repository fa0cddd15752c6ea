#pragma once

#include "base/RawValueEnum.h"

#include <span>
#include <vector>

namespace sorvanite {

// The assistant's back-end. The raw value of openRouter is "openrouter"; every other raw value is
// the case name.
enum class AIProvider { autoOnDevice, gemini, openai, anthropic, openRouter, groq, customLocal };

template<>
struct RawValues<AIProvider> {
    static constexpr std::array<std::string_view, 7> texts{"autoOnDevice", "gemini", "openai", "anthropic",
                                                           "openrouter", "groq", "customLocal"};
};

std::string_view displayName(AIProvider provider);
bool requiresAPIKey(AIProvider provider);
// The first of suggestedModels().
std::string_view defaultModel(AIProvider provider);
// The model identifiers offered as presets, in order.
std::span<const std::string_view> suggestedModels(AIProvider provider);
// The hint text of an API-key field.
std::string_view keyPlaceholder(AIProvider provider);

// The providers that need no key, in order.
std::span<const AIProvider> zeroKeyOpenSourceProviders();

} // namespace sorvanite
