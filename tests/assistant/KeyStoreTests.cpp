#include "FakeSecretStore.h"
#include "assistant/GeminiKeyStore.h"
#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using Mode = GeminiKeyStorageMode;
using test::FakeSecretStore;
using Log = std::vector<std::string>;

constexpr std::string_view kService = "com.sorvanite.ai.apikeys";

std::string text(const SecureBytes& bytes)
{
    return std::string(asText(bytes.view()));
}

class KeyStore : public testing::Test {
protected:
    std::shared_ptr<FakeSecretStore> keychain = std::make_shared<FakeSecretStore>();
    GeminiKeyStore store{keychain};

    std::string current(AIProvider provider, AIKeySlot slot, Mode mode) { return text(store.currentAPIKey(provider, slot, mode)); }
};

TEST_F(KeyStore, KeysAreTrimmedAndKeptPerProviderAndSlot)
{
    store.setAPIKey("  sk-or-v1-abc \n", AIProvider::openRouter, AIKeySlot::quinary, Mode::ramOnly);
    store.setAPIKey("AIza-first", Mode::ramOnly);
    EXPECT_EQ(current(AIProvider::openRouter, AIKeySlot::quinary, Mode::ramOnly), "sk-or-v1-abc");
    EXPECT_EQ(text(store.currentAPIKey(Mode::ramOnly)), "AIza-first");
    EXPECT_EQ(current(AIProvider::gemini, AIKeySlot::primary, Mode::ramOnly), "AIza-first");
    EXPECT_EQ(current(AIProvider::openRouter, AIKeySlot::primary, Mode::ramOnly), "");
    EXPECT_EQ(current(AIProvider::openai, AIKeySlot::quinary, Mode::ramOnly), "");
    EXPECT_TRUE(store.hasAPIKey(Mode::ramOnly));
    EXPECT_FALSE(store.hasAPIKey(AIProvider::groq, AIKeySlot::primary, Mode::ramOnly));
}

TEST_F(KeyStore, TheKeychainModeMirrorsKeysByProviderAndSlot)
{
    store.setAPIKey("sk-or-v1-abc", AIProvider::openRouter, AIKeySlot::quinary, Mode::keychain);
    EXPECT_EQ(keychain->value(std::string(kService), "openrouter.quinary"), "sk-or-v1-abc");
    EXPECT_EQ(keychain->takeLog(), (Log{"remove com.sorvanite.ai.apikeys openrouter.quinary",
                                        "add com.sorvanite.ai.apikeys openrouter.quinary (Sorvanite AI API key (openrouter.quinary))"}));
    // Saving again replaces the item (delete, then add).
    store.setAPIKey("sk-or-v1-new", AIProvider::openRouter, AIKeySlot::quinary, Mode::keychain);
    EXPECT_EQ(keychain->value(std::string(kService), "openrouter.quinary"), "sk-or-v1-new");
}

TEST_F(KeyStore, TheMemoryOnlyModeDeletesKeychainCopiesAndNeverReadsThem)
{
    keychain->put(std::string(kService), "groq.primary", "gsk_old");
    store.setAPIKey("gsk_new", AIProvider::groq, AIKeySlot::primary, Mode::ramOnly);
    EXPECT_FALSE(keychain->value(std::string(kService), "groq.primary"));
    keychain->takeLog();

    keychain->put(std::string(kService), "groq.secondary", "gsk_kept");
    EXPECT_EQ(current(AIProvider::groq, AIKeySlot::secondary, Mode::ramOnly), "");
    EXPECT_TRUE(keychain->takeLog().empty()) << "memory-only reads never look at the keychain";
}

TEST_F(KeyStore, AKeychainHitFillsTheMemory)
{
    keychain->put(std::string(kService), "anthropic.tertiary", "sk-ant-stored");
    EXPECT_EQ(current(AIProvider::anthropic, AIKeySlot::tertiary, Mode::keychain), "sk-ant-stored");
    EXPECT_EQ(current(AIProvider::anthropic, AIKeySlot::tertiary, Mode::ramOnly), "sk-ant-stored");
    // wipeAllRAMKeys leaves the keychain: the key comes back in the keychain mode only.
    store.wipeAllRAMKeys();
    EXPECT_EQ(current(AIProvider::anthropic, AIKeySlot::tertiary, Mode::ramOnly), "");
    EXPECT_EQ(current(AIProvider::anthropic, AIKeySlot::tertiary, Mode::keychain), "sk-ant-stored");
    EXPECT_TRUE(keychain->value(std::string(kService), "anthropic.tertiary"));
}

TEST_F(KeyStore, TheLegacyGeminiKeyServesTheFirstGeminiSlotAndStays)
{
    keychain->put("com.sorvanite.gemini.apikey", "default", "AIza-legacy");
    EXPECT_EQ(current(AIProvider::gemini, AIKeySlot::secondary, Mode::keychain), "");
    EXPECT_EQ(current(AIProvider::openai, AIKeySlot::primary, Mode::keychain), "");
    EXPECT_EQ(text(store.currentAPIKey(Mode::keychain)), "AIza-legacy");
    EXPECT_EQ(keychain->value("com.sorvanite.gemini.apikey", "default"), "AIza-legacy");
    EXPECT_EQ(text(store.currentAPIKey(Mode::ramOnly)), "AIza-legacy");
}

TEST_F(KeyStore, ABlankKeyRemovesTheSlotEverywhere)
{
    store.setAPIKey("AIza-key", Mode::keychain);
    keychain->put("com.sorvanite.gemini.apikey", "default", "AIza-legacy");
    keychain->takeLog();
    store.setAPIKey(" \t\n", AIProvider::gemini, AIKeySlot::primary, Mode::keychain);
    EXPECT_EQ(keychain->takeLog(), (Log{"remove com.sorvanite.ai.apikeys gemini.primary",
                                        "remove com.sorvanite.gemini.apikey default"}));
    EXPECT_EQ(keychain->size(), 0u);
    EXPECT_EQ(current(AIProvider::gemini, AIKeySlot::primary, Mode::keychain), "");

    store.setAPIKey("sk-1", AIProvider::openai, AIKeySlot::secondary, Mode::ramOnly);
    keychain->takeLog();
    store.setAPIKey("", AIProvider::openai, AIKeySlot::secondary, Mode::ramOnly);
    EXPECT_EQ(keychain->takeLog(), (Log{"remove com.sorvanite.ai.apikeys openai.secondary"}));
    EXPECT_EQ(current(AIProvider::openai, AIKeySlot::secondary, Mode::ramOnly), "");
}

TEST_F(KeyStore, KeychainFailuresLeaveKeysInMemory)
{
    keychain->setFailing(true);
    store.setAPIKey("sk-ant-1", AIProvider::anthropic, AIKeySlot::primary, Mode::keychain);
    EXPECT_EQ(current(AIProvider::anthropic, AIKeySlot::primary, Mode::keychain), "sk-ant-1");
    EXPECT_EQ(current(AIProvider::anthropic, AIKeySlot::secondary, Mode::keychain), "");

    GeminiKeyStore withoutKeychain;
    withoutKeychain.setAPIKey("AIza-x", Mode::keychain);
    EXPECT_EQ(text(withoutKeychain.currentAPIKey(Mode::keychain)), "AIza-x");
    withoutKeychain.deleteAllKeychainKeys();

    keychain->setFailing(false);
    keychain->put(std::string(kService), "groq.primary", "\xff\xfe");
    EXPECT_EQ(current(AIProvider::groq, AIKeySlot::primary, Mode::keychain), "") << "bytes that are not UTF-8";
}

TEST_F(KeyStore, PreviewsMaskAllButTheEdges)
{
    auto preview = [&](std::string key) {
        store.setAPIKey(key, AIProvider::openai, AIKeySlot::primary, Mode::ramOnly);
        return store.maskedPreview(AIProvider::openai, AIKeySlot::primary, Mode::ramOnly);
    };
    EXPECT_EQ(preview("123456789"), "\u2022\u2022\u2022\u2022");
    EXPECT_EQ(preview("1234567890"), "1234\u20267890");
    EXPECT_EQ(preview("sk-proj-abcdefghijklmnop"), "sk-p\u2026mnop");
    EXPECT_EQ(preview("k"), "\u2022\u2022\u2022\u2022");
    EXPECT_EQ(preview("  "), std::nullopt);
    // Characters, not bytes: ten accented letters are previewed, their edges kept whole.
    EXPECT_EQ(preview("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
              "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\u2026\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
}

TEST_F(KeyStore, SummaryListsTheSlotsWithKeys)
{
    EXPECT_EQ(store.configuredSlotsSummary(AIProvider::groq, Mode::ramOnly), "None");
    store.setAPIKey("gsk_1", AIProvider::groq, AIKeySlot::primary, Mode::ramOnly);
    store.setAPIKey("gsk_3", AIProvider::groq, AIKeySlot::tertiary, Mode::ramOnly);
    EXPECT_EQ(store.configuredSlotsSummary(AIProvider::groq, Mode::ramOnly), "Key #1, Key #3");
    keychain->put(std::string(kService), "groq.quinary", "gsk_5");
    EXPECT_EQ(store.configuredSlotsSummary(AIProvider::groq, Mode::keychain), "Key #1, Key #3, Key #5");
    store.wipeRAMKey(AIProvider::groq, AIKeySlot::primary);
    EXPECT_EQ(store.configuredSlotsSummary(AIProvider::groq, Mode::ramOnly), "Key #3, Key #5");
}

TEST_F(KeyStore, CandidateSlotsStartWithTheGivenSlotAndSkipEmptyOnes)
{
    store.setAPIKey("sk-2", AIProvider::openai, AIKeySlot::secondary, Mode::ramOnly);
    store.setAPIKey("sk-4", AIProvider::openai, AIKeySlot::quaternary, Mode::ramOnly);
    auto slots = [&](AIKeySlot start) {
        std::vector<std::pair<AIKeySlot, std::string>> out;
        for (const auto& [slot, key] : store.orderedCandidateSlots(start, AIProvider::openai, Mode::ramOnly))
            out.emplace_back(slot, text(key));
        return out;
    };
    using Slots = std::vector<std::pair<AIKeySlot, std::string>>;
    EXPECT_EQ(slots(AIKeySlot::primary), (Slots{{AIKeySlot::secondary, "sk-2"}, {AIKeySlot::quaternary, "sk-4"}}));
    EXPECT_EQ(slots(AIKeySlot::quaternary), (Slots{{AIKeySlot::quaternary, "sk-4"}, {AIKeySlot::secondary, "sk-2"}}));
    EXPECT_TRUE(store.orderedCandidateSlots(AIKeySlot::primary, AIProvider::groq, Mode::ramOnly).empty());
}

TEST_F(KeyStore, EnvironmentImportTakesTheFirstVariableThatIsNotBlank)
{
    test::ScopedEnvironmentVariable gemini("GEMINI_API_KEY", "  AIza-gemini ");
    test::ScopedEnvironmentVariable google("GOOGLE_API_KEY", "AIza-google");
    EXPECT_EQ(store.importFromEnvironment(AIProvider::gemini, AIKeySlot::secondary, Mode::ramOnly), "GEMINI_API_KEY");
    EXPECT_EQ(current(AIProvider::gemini, AIKeySlot::secondary, Mode::ramOnly), "AIza-gemini");
    {
        test::ScopedEnvironmentVariable blank("GEMINI_API_KEY", " \t");
        EXPECT_EQ(store.importFromEnvironment(AIProvider::gemini, AIKeySlot::tertiary, Mode::ramOnly), "GOOGLE_API_KEY");
        EXPECT_EQ(current(AIProvider::gemini, AIKeySlot::tertiary, Mode::ramOnly), "AIza-google");
    }
    test::ScopedEnvironmentVariable groq("GROQ_API_KEY", std::nullopt);
    EXPECT_EQ(store.importFromEnvironment(AIProvider::groq, AIKeySlot::primary, Mode::ramOnly), std::nullopt);
    EXPECT_EQ(store.importFromEnvironment(AIProvider::autoOnDevice, AIKeySlot::primary, Mode::ramOnly), std::nullopt);
    EXPECT_EQ(store.configuredSlotsSummary(AIProvider::groq, Mode::ramOnly), "None");

    using Names = std::vector<std::string_view>;
    auto names = [](AIProvider provider) {
        auto span = GeminiKeyStore::environmentVariableNames(provider);
        return Names(span.begin(), span.end());
    };
    EXPECT_EQ(names(AIProvider::customLocal), (Names{"OLLAMA_API_KEY", "LOCAL_AI_API_KEY"}));
    EXPECT_EQ(names(AIProvider::openRouter), (Names{"OPENROUTER_API_KEY"}));
    EXPECT_TRUE(names(AIProvider::autoOnDevice).empty());
}

TEST(KeyStoreHints, ProviderHintsFollowTheVendorsPrefixes)
{
    struct {
        std::string_view key;
        std::optional<AIProvider> provider;
    } const cases[] = {
        {"AIzaSyExample", AIProvider::gemini},   {"sk-or-v1-abc", AIProvider::openRouter},
        {"sk-ant-api03-x", AIProvider::anthropic}, {"gsk_abc", AIProvider::groq},
        {"sk-proj-abc", AIProvider::openai},     {"  sk-or-v1-abc", AIProvider::openRouter},
        {"\nAIza", AIProvider::gemini},          {"aiza-lower", std::nullopt},
        {"", std::nullopt},                      {"ollama", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeminiKeyStore::detectProviderHint(c.key), c.provider) << c.key;
}

TEST_F(KeyStore, WipesAndDeletesTouchOnlyTheirSide)
{
    store.setAPIKey("sk-1", AIProvider::openai, AIKeySlot::primary, Mode::keychain);
    store.setAPIKey("sk-2", AIProvider::openai, AIKeySlot::secondary, Mode::keychain);
    store.wipeRAMKey(AIProvider::openai, AIKeySlot::primary);
    EXPECT_EQ(current(AIProvider::openai, AIKeySlot::primary, Mode::ramOnly), "");
    EXPECT_EQ(current(AIProvider::openai, AIKeySlot::secondary, Mode::ramOnly), "sk-2");
    EXPECT_EQ(keychain->size(), 2u);

    keychain->takeLog();
    store.deleteAllKeychainKeys();
    auto log = keychain->takeLog();
    ASSERT_EQ(log.size(), 36u);
    EXPECT_EQ(log.front(), "remove com.sorvanite.ai.apikeys autoOnDevice.primary");
    EXPECT_EQ(log[9], "remove com.sorvanite.ai.apikeys gemini.quinary");
    EXPECT_EQ(log[34], "remove com.sorvanite.ai.apikeys customLocal.quinary");
    EXPECT_EQ(log.back(), "remove com.sorvanite.gemini.apikey default");
    EXPECT_EQ(keychain->size(), 0u);
    EXPECT_EQ(current(AIProvider::openai, AIKeySlot::secondary, Mode::keychain), "sk-2") << "memory keeps its keys";
}

} // namespace
} // namespace sorvanite
