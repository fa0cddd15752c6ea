#pragma once

#include "crypto/SecureBytes.h"
#include "settings/AIKeySlot.h"
#include "settings/AIProvider.h"
#include "settings/GeminiKeyStorageMode.h"
#include "vault/SecretStore.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvanite {

// The AI providers' API keys: up to five per provider, one per key slot, held in memory (as
// SecureBytes, cleansed when dropped) and, in the keychain storage mode, mirrored in a secret
// store. Keys are named "<provider raw value>.<slot raw value>" ("openrouter.quinary").
//
// No operation reports an error: a keychain that fails to save leaves the key in memory only, one
// that fails to read counts as holding no key. Memory is guarded by one lock, never held across a
// keychain or environment call. Usable from any thread.
class GeminiKeyStore {
public:
    static constexpr std::string_view keychainService = "com.sorvanite.ai.apikeys";
    // The single Gemini key of earlier versions: read and deleted, never written.
    static constexpr std::string_view legacyGeminiService = "com.sorvanite.gemini.apikey";
    static constexpr std::string_view legacyGeminiAccount = "default";

    // A store without a keychain: the keychain mode keeps keys in memory only.
    GeminiKeyStore() = default;
    explicit GeminiKeyStore(std::shared_ptr<SecretStore> keychain) : m_keychain(std::move(keychain)) {}
    GeminiKeyStore(const GeminiKeyStore&) = delete;
    GeminiKeyStore& operator=(const GeminiKeyStore&) = delete;

    // Stores the trimmed key (a blank key removes the slot's key). In the keychain mode the key
    // is also saved to the keychain; in the memory-only mode any keychain copy is deleted.
    void setAPIKey(std::string_view key, AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode);
    // The same for Gemini's first slot.
    void setAPIKey(std::string_view key, GeminiKeyStorageMode mode);

    // The slot's key, empty when none: from memory; in the keychain mode also from the keychain
    // (and, for Gemini's first slot, from the legacy item), which then fills the memory.
    SecureBytes currentAPIKey(AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode);
    SecureBytes currentAPIKey(GeminiKeyStorageMode mode);
    bool hasAPIKey(AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode);
    bool hasAPIKey(GeminiKeyStorageMode mode);

    // The short labels of the slots holding keys ("Key #1, Key #3"), or "None".
    std::string configuredSlotsSummary(AIProvider provider, GeminiKeyStorageMode mode);
    // "••••" for a key under 10 characters, else its first 4 and last 4 around "…"; none without
    // a key.
    std::optional<std::string> maskedPreview(AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode);
    // Stores the first of the provider's environment variables that is not blank; its name, or
    // none.
    std::optional<std::string> importFromEnvironment(AIProvider provider, AIKeySlot slot, GeminiKeyStorageMode mode);
    // The starting slot, then the other slots in order, each with its trimmed key when it has one.
    std::vector<std::pair<AIKeySlot, SecureBytes>> orderedCandidateSlots(AIKeySlot start, AIProvider provider,
                                                                         GeminiKeyStorageMode mode);

    // Memory only; the keychain keeps its items.
    void wipeRAMKey(AIProvider provider, AIKeySlot slot);
    void wipeAllRAMKeys();

    // Keychain only; memory keeps its keys. Gemini's first slot takes the legacy item with it.
    void deleteKeychainKey(AIProvider provider, AIKeySlot slot);
    // Every provider's five slots, then the legacy item.
    void deleteAllKeychainKeys();

    // The provider whose published key prefix the trimmed key begins with, or none.
    static std::optional<AIProvider> detectProviderHint(std::string_view key);
    // The environment variables that may hold the provider's key, in the order they are tried.
    static std::span<const std::string_view> environmentVariableNames(AIProvider provider);

private:
    static std::string storageKey(AIProvider provider, AIKeySlot slot);
    void saveToKeychain(ByteView key, std::string_view account);
    std::optional<SecureBytes> readFromKeychain(std::string_view service, std::string_view account);
    void deleteKeychainAccount(std::string_view service, std::string_view account);
    // Puts a non-empty key into memory and returns a copy of it.
    SecureBytes remember(const std::string& storageKey, SecureBytes key);

    std::mutex m_lock;
    std::map<std::string, SecureBytes, std::less<>> m_ramKeys;
    std::shared_ptr<SecretStore> m_keychain;
};

} // namespace sorvanite
