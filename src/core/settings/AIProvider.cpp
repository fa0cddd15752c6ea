#include "settings/AIProvider.h"

#include <algorithm>

namespace sorvanite {
namespace {

struct ProviderInfo {
    std::string_view displayName;
    std::span<const std::string_view> suggestedModels;
    std::string_view keyPlaceholder;
};

constexpr std::array<std::string_view, 2> kAutoOnDeviceModels{"apple-intelligence-auto", "offline-security-analyst"};
constexpr std::array<std::string_view, 4> kGeminiModels{"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.0-flash",
                                                        "gemini-2.5-flash-lite"};
constexpr std::array<std::string_view, 4> kOpenAIModels{"gpt-4o-mini", "gpt-4o", "gpt-4.1-mini", "o3-mini"};
constexpr std::array<std::string_view, 3> kAnthropicModels{"claude-sonnet-4-5", "claude-3-7-sonnet-latest",
                                                           "claude-3-5-haiku-latest"};
constexpr std::array<std::string_view, 4> kOpenRouterModels{"google/gemini-2.5-flash", "anthropic/claude-sonnet-4",
                                                            "openai/gpt-4o-mini",
                                                            "meta-llama/llama-3.3-70b-instruct:free"};
constexpr std::array<std::string_view, 2> kGroqModels{"llama-3.3-70b-versatile", "llama-3.1-8b-instant"};
constexpr std::array<std::string_view, 7> kCustomLocalModels{"llama3.3", "llama3.2", "qwen2.5:7b", "deepseek-r1:8b",
                                                             "mistral", "gemma3", "phi4"};

constexpr std::array<AIProvider, 2> kZeroKeyProviders{AIProvider::autoOnDevice, AIProvider::customLocal};

const ProviderInfo& info(AIProvider provider)
{
    static const std::array<ProviderInfo, caseCount<AIProvider>()> table{{
        {"Apple Intelligence (Auto \u00B7 Zero Key)", kAutoOnDeviceModels,
         "No API key needed \u2014 runs privately on your device"},
        {"Google Gemini", kGeminiModels, "Paste Google AI Studio key (AIza...)"},
        {"OpenAI", kOpenAIModels, "Paste OpenAI API key (sk-...)"},
        {"Anthropic Claude", kAnthropicModels, "Paste Anthropic API key (sk-ant-...)"},
        {"OpenRouter", kOpenRouterModels, "Paste OpenRouter API key (sk-or-...)"},
        {"Groq Cloud", kGroqModels, "Paste Groq API key (gsk_...)"},
        {"Open-Source AI (Cloudflare Workers AI \u00B7 Zero Key)", kCustomLocalModels,
         "Optional bearer token (leave empty for Ollama)"},
    }};
    return table[static_cast<std::size_t>(provider)];
}

} // namespace

std::string_view displayName(AIProvider provider) { return info(provider).displayName; }

bool requiresAPIKey(AIProvider provider)
{
    return std::find(kZeroKeyProviders.begin(), kZeroKeyProviders.end(), provider) == kZeroKeyProviders.end();
}

std::string_view defaultModel(AIProvider provider) { return info(provider).suggestedModels.front(); }

std::span<const std::string_view> suggestedModels(AIProvider provider) { return info(provider).suggestedModels; }

std::string_view keyPlaceholder(AIProvider provider) { return info(provider).keyPlaceholder; }

std::span<const AIProvider> zeroKeyOpenSourceProviders() { return kZeroKeyProviders; }

} // namespace sorvanite
