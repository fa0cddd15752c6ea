#include "search/AnonymousSearchProvider.h"
#include "settings/AIKeySlot.h"
#include "settings/AIProvider.h"
#include "settings/AppTheme.h"
#include "settings/BackgroundStyle.h"
#include "settings/GeminiKeyStorageMode.h"
#include "settings/GeminiModelPreset.h"
#include "settings/HomepageMode.h"
#include "settings/UserAgentPreset.h"
#include "tunnel/QuantumVPNMode.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

template<RawValueEnum E>
std::vector<std::string> rawValues()
{
    std::vector<std::string> texts;
    for (E value : allCases<E>())
        texts.emplace_back(rawValue(value));
    return texts;
}

template<RawValueEnum E>
std::vector<std::string> displayNames()
{
    std::vector<std::string> texts;
    for (E value : allCases<E>())
        texts.emplace_back(displayName(value));
    return texts;
}

using Texts = std::vector<std::string>;

TEST(SettingsEnumerations, CasesRawValuesAndDisplayNamesInOrder)
{
    EXPECT_EQ(rawValues<AppTheme>(),
              (Texts{"quantumCyanViolet", "obsidianEmerald", "midnightAmber", "stealthMono", "frostedSlate"}));
    EXPECT_EQ(displayNames<AppTheme>(), (Texts{"Quantum Cyan-Violet", "Obsidian Emerald", "Midnight Amber",
                                               "Stealth Monochrome", "Frosted Slate"}));
    EXPECT_EQ(rawValues<BackgroundStyle>(),
              (Texts{"quantumWallpaper", "solidObsidian", "minimalGradient", "customImage"}));
    EXPECT_EQ(displayNames<BackgroundStyle>(),
              (Texts{"Quantum Wallpaper", "Solid Obsidian", "Minimal Gradient", "Custom Image"}));
    EXPECT_EQ(rawValues<HomepageMode>(), (Texts{"startPage", "blank", "customURL"}));
    EXPECT_EQ(displayNames<HomepageMode>(),
              (Texts{"Sorvanite Start Page", "Blank Page (about:blank)", "Custom URL"}));
    EXPECT_EQ(rawValues<UserAgentPreset>(), (Texts{"macosSafari", "minimalGeneric", "firefoxLike", "custom"}));
    EXPECT_EQ(displayNames<UserAgentPreset>(), (Texts{"iPhone Safari (Default)", "Minimal Generic iOS Safari",
                                                      "Desktop macOS Safari", "Custom User-Agent"}));
    EXPECT_EQ(rawValues<AIProvider>(),
              (Texts{"autoOnDevice", "gemini", "openai", "anthropic", "openrouter", "groq", "customLocal"}));
    EXPECT_EQ(displayNames<AIProvider>(),
              (Texts{"Apple Intelligence (Auto \u00B7 Zero Key)", "Google Gemini", "OpenAI", "Anthropic Claude",
                     "OpenRouter", "Groq Cloud", "Open-Source AI (Cloudflare Workers AI \u00B7 Zero Key)"}));
    EXPECT_EQ(rawValues<AIKeySlot>(), (Texts{"primary", "secondary", "tertiary", "quaternary", "quinary"}));
    EXPECT_EQ(displayNames<AIKeySlot>(), (Texts{"Key #1 (Primary)", "Key #2 (Backup)", "Key #3 (Work)",
                                                "Key #4 (Personal)", "Key #5 (Alt / Free Tier)"}));
    EXPECT_EQ(rawValues<GeminiModelPreset>(),
              (Texts{"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.5-flash-lite", "custom"}));
    EXPECT_EQ(displayNames<GeminiModelPreset>(),
              (Texts{"Gemini 2.5 Flash (Fast & Balanced)", "Gemini 2.5 Pro (Deep Security Analysis)",
                     "Gemini 2.5 Flash-Lite (Ultra-Fast)", "Custom Gemini Model ID"}));
    EXPECT_EQ(rawValues<GeminiKeyStorageMode>(), (Texts{"ramOnly", "keychain"}));
    EXPECT_EQ(displayNames<GeminiKeyStorageMode>(),
              (Texts{"RAM-Only (Wiped on Quit / Burn)", "Apple Keychain (This Device Only)"}));
    EXPECT_EQ(rawValues<AnonymousSearchProvider>(),
              (Texts{"hxAnon", "duckduckgo", "startpage", "brave", "qwant", "searxng"}));
    EXPECT_EQ(displayNames<AnonymousSearchProvider>(),
              (Texts{"Hx Anon Proxy", "DuckDuckGo", "Startpage", "Brave Search", "Qwant", "SearXNG"}));
    EXPECT_EQ(rawValues<QuantumVPNMode>(), (Texts{"off", "wireGuardRosenpass", "quantumBrowserTunnel", "dualHybrid"}));
}

TEST(SettingsEnumerations, ConstructionFromTextIsExact)
{
    EXPECT_EQ(fromRawValue<AIProvider>("openrouter"), AIProvider::openRouter);
    EXPECT_FALSE(fromRawValue<AIProvider>("openRouter"));
    EXPECT_EQ(fromRawValue<GeminiModelPreset>("gemini-2.5-flash"), GeminiModelPreset::flash25);
    EXPECT_FALSE(fromRawValue<GeminiModelPreset>("flash25"));
    EXPECT_FALSE(fromRawValue<HomepageMode>("StartPage"));
    EXPECT_FALSE(fromRawValue<HomepageMode>(" blank"));
    EXPECT_FALSE(fromRawValue<HomepageMode>("blank "));
    EXPECT_FALSE(fromRawValue<HomepageMode>(""));
    EXPECT_EQ(fromRawValue<AnonymousSearchProvider>("duckduckgo"), AnonymousSearchProvider::duckduckgo);
    EXPECT_FALSE(fromRawValue<AnonymousSearchProvider>("DuckDuckGo"));
    EXPECT_FALSE(fromRawValue<AnonymousSearchProvider>("hxanon"));
    EXPECT_EQ(fromRawValue<QuantumVPNMode>("dualHybrid"), QuantumVPNMode::dualHybrid);
    EXPECT_FALSE(fromRawValue<QuantumVPNMode>("Off"));
}

template<RawValueEnum E>
void expectJsonRoundTripOfEveryCase()
{
    for (E value : allCases<E>()) {
        nlohmann::json encoded = std::string(rawValue(value));
        EXPECT_EQ(decodeRawValue<E>(encoded), value) << rawValue(value);
    }
}

TEST(SettingsEnumerations, JsonRoundTripOfEveryCase)
{
    expectJsonRoundTripOfEveryCase<AppTheme>();
    expectJsonRoundTripOfEveryCase<BackgroundStyle>();
    expectJsonRoundTripOfEveryCase<HomepageMode>();
    expectJsonRoundTripOfEveryCase<UserAgentPreset>();
    expectJsonRoundTripOfEveryCase<AIProvider>();
    expectJsonRoundTripOfEveryCase<AIKeySlot>();
    expectJsonRoundTripOfEveryCase<GeminiModelPreset>();
    expectJsonRoundTripOfEveryCase<GeminiKeyStorageMode>();
    expectJsonRoundTripOfEveryCase<AnonymousSearchProvider>();
    expectJsonRoundTripOfEveryCase<QuantumVPNMode>();
}

TEST(SettingsEnumerations, JsonDecodingRefusesUnknownTextsAndOtherTypes)
{
    try {
        decodeRawValue<AppTheme>(nlohmann::json("quantumcyanviolet"), "theme");
        FAIL() << "lower-case theme decoded";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), JsonDecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.path(), "theme");
    }
    EXPECT_THROW(decodeRawValue<AppTheme>(nlohmann::json(0)), JsonDecodingError);
    EXPECT_THROW(decodeRawValue<AppTheme>(nlohmann::json(nullptr)), JsonDecodingError);
    EXPECT_THROW(decodeRawValue<AIProvider>(nlohmann::json("openRouter")), JsonDecodingError);
}

TEST(SettingsEnumerations, ThemeColours)
{
    struct Row {
        AppTheme theme;
        std::string_view primary, secondary, surface, glowPrimary, glowSecondary;
    };
    const Row rows[] = {
        {AppTheme::quantumCyanViolet, "#22D3EE", "#8B5CF6", "rgba(13, 20, 34, 0.72)", "rgba(34, 211, 238, 0.24)",
         "rgba(139, 92, 246, 0.24)"},
        {AppTheme::obsidianEmerald, "#10B981", "#14B8A6", "rgba(10, 22, 18, 0.74)", "rgba(16, 185, 129, 0.24)",
         "rgba(20, 184, 166, 0.22)"},
        {AppTheme::midnightAmber, "#F59E0B", "#F97316", "rgba(22, 16, 10, 0.74)", "rgba(245, 158, 11, 0.24)",
         "rgba(249, 115, 22, 0.22)"},
        {AppTheme::stealthMono, "#E2E8F0", "#94A3B8", "rgba(12, 12, 16, 0.78)", "rgba(226, 232, 240, 0.16)",
         "rgba(148, 163, 184, 0.14)"},
        {AppTheme::frostedSlate, "#38BDF8", "#6366F1", "rgba(18, 26, 42, 0.68)", "rgba(56, 189, 248, 0.24)",
         "rgba(99, 102, 241, 0.22)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(primaryAccentHex(row.theme), row.primary);
        EXPECT_EQ(secondaryAccentHex(row.theme), row.secondary);
        EXPECT_EQ(surfaceRGBA(row.theme), row.surface);
        EXPECT_EQ(glowPrimaryRGBA(row.theme), row.glowPrimary);
        EXPECT_EQ(glowSecondaryRGBA(row.theme), row.glowSecondary);
    }
}

TEST(SettingsEnumerations, ProviderTables)
{
    using Models = std::vector<std::string_view>;
    auto models = [](AIProvider provider) {
        auto span = suggestedModels(provider);
        return Models(span.begin(), span.end());
    };
    EXPECT_EQ(models(AIProvider::autoOnDevice), (Models{"apple-intelligence-auto", "offline-security-analyst"}));
    EXPECT_EQ(models(AIProvider::gemini),
              (Models{"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.0-flash", "gemini-2.5-flash-lite"}));
    EXPECT_EQ(models(AIProvider::openai), (Models{"gpt-4o-mini", "gpt-4o", "gpt-4.1-mini", "o3-mini"}));
    EXPECT_EQ(models(AIProvider::anthropic),
              (Models{"claude-sonnet-4-5", "claude-3-7-sonnet-latest", "claude-3-5-haiku-latest"}));
    EXPECT_EQ(models(AIProvider::openRouter),
              (Models{"google/gemini-2.5-flash", "anthropic/claude-sonnet-4", "openai/gpt-4o-mini",
                      "meta-llama/llama-3.3-70b-instruct:free"}));
    EXPECT_EQ(models(AIProvider::groq), (Models{"llama-3.3-70b-versatile", "llama-3.1-8b-instant"}));
    EXPECT_EQ(models(AIProvider::customLocal),
              (Models{"llama3.3", "llama3.2", "qwen2.5:7b", "deepseek-r1:8b", "mistral", "gemma3", "phi4"}));

    const std::pair<AIProvider, std::string_view> defaults[] = {
        {AIProvider::autoOnDevice, "apple-intelligence-auto"}, {AIProvider::gemini, "gemini-2.5-flash"},
        {AIProvider::openai, "gpt-4o-mini"},                   {AIProvider::anthropic, "claude-sonnet-4-5"},
        {AIProvider::openRouter, "google/gemini-2.5-flash"},  {AIProvider::groq, "llama-3.3-70b-versatile"},
        {AIProvider::customLocal, "llama3.3"},
    };
    for (auto [provider, model] : defaults) {
        EXPECT_EQ(defaultModel(provider), model);
        EXPECT_EQ(suggestedModels(provider).front(), defaultModel(provider));
    }

    auto zeroKey = zeroKeyOpenSourceProviders();
    EXPECT_EQ(std::vector<AIProvider>(zeroKey.begin(), zeroKey.end()),
              (std::vector<AIProvider>{AIProvider::autoOnDevice, AIProvider::customLocal}));
    for (AIProvider provider : allCases<AIProvider>()) {
        bool zero = provider == AIProvider::autoOnDevice || provider == AIProvider::customLocal;
        EXPECT_EQ(requiresAPIKey(provider), !zero) << rawValue(provider);
    }

    EXPECT_EQ(keyPlaceholder(AIProvider::autoOnDevice), "No API key needed \u2014 runs privately on your device");
    EXPECT_EQ(keyPlaceholder(AIProvider::gemini), "Paste Google AI Studio key (AIza...)");
    EXPECT_EQ(keyPlaceholder(AIProvider::openai), "Paste OpenAI API key (sk-...)");
    EXPECT_EQ(keyPlaceholder(AIProvider::anthropic), "Paste Anthropic API key (sk-ant-...)");
    EXPECT_EQ(keyPlaceholder(AIProvider::openRouter), "Paste OpenRouter API key (sk-or-...)");
    EXPECT_EQ(keyPlaceholder(AIProvider::groq), "Paste Groq API key (gsk_...)");
    EXPECT_EQ(keyPlaceholder(AIProvider::customLocal), "Optional bearer token (leave empty for Ollama)");
}

TEST(SettingsEnumerations, KeySlotLabels)
{
    const char* shortLabels[] = {"Key #1", "Key #2", "Key #3", "Key #4", "Key #5"};
    const char* badges[] = {"#1", "#2", "#3", "#4", "#5"};
    for (AIKeySlot slot : allCases<AIKeySlot>()) {
        EXPECT_EQ(shortLabel(slot), shortLabels[static_cast<int>(slot)]);
        EXPECT_EQ(compactBadge(slot), badges[static_cast<int>(slot)]);
    }
}

TEST(SettingsEnumerations, SearchProviderBadges)
{
    Texts badges;
    for (auto provider : allCases<AnonymousSearchProvider>())
        badges.emplace_back(shortBadge(provider));
    EXPECT_EQ(badges, (Texts{"Hx Proxy", "DDG", "Startpage", "Brave", "Qwant", "SearXNG"}));
}

} // namespace
} // namespace sorvanite
