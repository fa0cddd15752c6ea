#include "assistant/GeminiKeyStore.h"

#include "base/UnicodeText.h"

#include <array>
#include <cstdlib>

namespace sorvanite {
namespace {

constexpr std::size_t kMinimumPreviewedLength = 10;
constexpr std::size_t kPreviewEdge = 4;

bool isGeminiPrimary(AIProvider provider, AIKeySlot slot)
{
    return provider == AIProvider::gemini && slot == AIKeySlot::primary;
}

SecureBytes trimmedKey(ByteView key)
{
    return SecureBytes(asBytes(UnicodeText::trimmedView(asText(key))));
}

} // namespace

std::string GeminiKeyStore::storageKey(AIProvider provider, AIKeySlot slot)
{
    return std::string(rawValue(provider)) + "." + std::string(rawValue(slot));
}

void GeminiKeyStore::setAPIKey(std::string_view key, AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode)
{
    SecureBytes trimmed = trimmedKey(asBytes(key));
    std::string name = storageKey(provider, slot);
    if (trimmed.empty()) {
        {
            std::lock_guard lock(m_lock);
            m_ramKeys.erase(name);
        }
        deleteKeychainKey(provider, slot);
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_ramKeys.insert_or_assign(name, trimmed.copy());
    }
    if (mode == GeminiKeyStorageMode::keychain)
        saveToKeychain(trimmed.view(), name);
    else
        deleteKeychainKey(provider, slot);
}

void GeminiKeyStore::setAPIKey(std::string_view key, GeminiKeyStorageMode mode)
{
    setAPIKey(key, AIProvider::gemini, AIKeySlot::primary, mode);
}

SecureBytes GeminiKeyStore::remember(const std::string& name, SecureBytes key)
{
    std::lock_guard lock(m_lock);
    m_ramKeys.insert_or_assign(name, key.copy());
    return key;
}

SecureBytes GeminiKeyStore::currentAPIKey(AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode)
{
    std::string name = storageKey(provider, slot);
    {
        std::lock_guard lock(m_lock);
        if (auto found = m_ramKeys.find(name); found != m_ramKeys.end() && !found->second.empty())
            return found->second.copy();
    }
    if (mode == GeminiKeyStorageMode::ramOnly)
        return {};
    if (auto stored = readFromKeychain(keychainService, name); stored && !stored->empty())
        return remember(name, std::move(*stored));
    if (isGeminiPrimary(provider, slot)) {
        if (auto legacy = readFromKeychain(legacyGeminiService, legacyGeminiAccount); legacy && !legacy->empty())
            return remember(name, std::move(*legacy));
    }
    return {};
}

SecureBytes GeminiKeyStore::currentAPIKey(GeminiKeyStorageMode mode)
{
    return currentAPIKey(AIProvider::gemini, AIKeySlot::primary, mode);
}

bool GeminiKeyStore::hasAPIKey(AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode)
{
    return !currentAPIKey(provider, slot, mode).empty();
}

bool GeminiKeyStore::hasAPIKey(GeminiKeyStorageMode mode)
{
    return hasAPIKey(AIProvider::gemini, AIKeySlot::primary, mode);
}

std::string GeminiKeyStore::configuredSlotsSummary(AIProvider provider, GeminiKeyStorageMode mode)
{
    std::string summary;
    for (AIKeySlot slot : allCases<AIKeySlot>()) {
        if (!hasAPIKey(provider, slot, mode))
            continue;
        if (!summary.empty())
            summary += ", ";
        summary += shortLabel(slot);
    }
    return summary.empty() ? "None" : summary;
}

std::optional<std::string> GeminiKeyStore::maskedPreview(AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode)
{
    SecureBytes key = currentAPIKey(provider, slot, mode);
    std::string_view text = UnicodeText::trimmedView(asText(key.view()));
    if (text.empty())
        return std::nullopt;
    if (UnicodeText::graphemeCount(text) < kMinimumPreviewedLength)
        return "\u2022\u2022\u2022\u2022";
    return UnicodeText::graphemePrefix(text, kPreviewEdge) + "\u2026" + UnicodeText::graphemeSuffix(text, kPreviewEdge);
}

std::optional<std::string> GeminiKeyStore::importFromEnvironment(AIProvider provider, AIKeySlot slot,
                                                                 GeminiKeyStorageMode mode)
{
    for (std::string_view name : environmentVariableNames(provider)) {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value || UnicodeText::isBlank(value))
            continue;
        setAPIKey(value, provider, slot, mode);
        return std::string(name);
    }
    return std::nullopt;
}

std::vector<std::pair<AIKeySlot, SecureBytes>> GeminiKeyStore::orderedCandidateSlots(AIKeySlot start, AIProvider provider,
                                                                                     GeminiKeyStorageMode mode)
{
    std::vector<std::pair<AIKeySlot, SecureBytes>> candidates;
    auto consider = [&](AIKeySlot slot) {
        SecureBytes key = trimmedKey(currentAPIKey(provider, slot, mode).view());
        if (!key.empty())
            candidates.emplace_back(slot, std::move(key));
    };
    consider(start);
    for (AIKeySlot slot : allCases<AIKeySlot>()) {
        if (slot != start)
            consider(slot);
    }
    return candidates;
}

void GeminiKeyStore::wipeRAMKey(AIProvider provider, AIKeySlot slot)
{
    std::lock_guard lock(m_lock);
    m_ramKeys.erase(storageKey(provider, slot));
}

void GeminiKeyStore::wipeAllRAMKeys()
{
    std::map<std::string, SecureBytes, std::less<>> wiped;
    {
        std::lock_guard lock(m_lock);
        wiped.swap(m_ramKeys);
    }
    // The keys are cleansed here, as `wiped` goes out of scope, outside the lock.
}

void GeminiKeyStore::deleteKeychainKey(AIProvider provider, AIKeySlot slot)
{
    deleteKeychainAccount(keychainService, storageKey(provider, slot));
    if (isGeminiPrimary(provider, slot))
        deleteKeychainAccount(legacyGeminiService, legacyGeminiAccount);
}

void GeminiKeyStore::deleteAllKeychainKeys()
{
    for (AIProvider provider : allCases<AIProvider>()) {
        for (AIKeySlot slot : allCases<AIKeySlot>())
            deleteKeychainAccount(keychainService, storageKey(provider, slot));
    }
    deleteKeychainAccount(legacyGeminiService, legacyGeminiAccount);
}

std::optional<AIProvider> GeminiKeyStore::detectProviderHint(std::string_view key)
{
    // The vendors' published key prefixes. OpenRouter's and Anthropic's begin with OpenAI's, so
    // they are tested first.
    static constexpr std::array<std::pair<std::string_view, AIProvider>, 5> prefixes{{
        {"AIza", AIProvider::gemini},
        {"sk-or-", AIProvider::openRouter},
        {"sk-ant-", AIProvider::anthropic},
        {"gsk_", AIProvider::groq},
        {"sk-", AIProvider::openai},
    }};
    std::string_view trimmed = UnicodeText::trimmedView(key);
    for (const auto& [prefix, provider] : prefixes) {
        if (trimmed.starts_with(prefix))
            return provider;
    }
    return std::nullopt;
}

std::span<const std::string_view> GeminiKeyStore::environmentVariableNames(AIProvider provider)
{
    static constexpr std::array<std::string_view, 2> gemini{"GEMINI_API_KEY", "GOOGLE_API_KEY"};
    static constexpr std::array<std::string_view, 1> openai{"OPENAI_API_KEY"};
    static constexpr std::array<std::string_view, 1> anthropic{"ANTHROPIC_API_KEY"};
    static constexpr std::array<std::string_view, 1> openRouter{"OPENROUTER_API_KEY"};
    static constexpr std::array<std::string_view, 1> groq{"GROQ_API_KEY"};
    static constexpr std::array<std::string_view, 2> customLocal{"OLLAMA_API_KEY", "LOCAL_AI_API_KEY"};
    switch (provider) {
    case AIProvider::autoOnDevice:
        return {};
    case AIProvider::gemini:
        return gemini;
    case AIProvider::openai:
        return openai;
    case AIProvider::anthropic:
        return anthropic;
    case AIProvider::openRouter:
        return openRouter;
    case AIProvider::groq:
        return groq;
    case AIProvider::customLocal:
        return customLocal;
    }
    return {};
}

// Delete, then add: a slot has one keychain item at most.
void GeminiKeyStore::saveToKeychain(ByteView key, std::string_view account)
{
    if (!m_keychain)
        return;
    deleteKeychainAccount(keychainService, account);
    (void)m_keychain->add(keychainService, account, key, "Sorvanite AI API key (" + std::string(account) + ")");
}

std::optional<SecureBytes> GeminiKeyStore::readFromKeychain(std::string_view service, std::string_view account)
{
    if (!m_keychain)
        return std::nullopt;
    auto found = m_keychain->lookup(service, account);
    if (!found || !*found || !UnicodeText::isValidUtf8(asText((*found)->view())))
        return std::nullopt;
    return std::move(**found);
}

void GeminiKeyStore::deleteKeychainAccount(std::string_view service, std::string_view account)
{
    if (m_keychain)
        (void)m_keychain->remove(service, account);
}

} // namespace sorvanite
