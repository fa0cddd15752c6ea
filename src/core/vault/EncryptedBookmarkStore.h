#pragma once

#include "crypto/SecureBytes.h"
#include "vault/EncryptedBookmark.h"
#include "vault/SecretStore.h"
#include "vault/VaultFailure.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sorvanite {

// Turns a bookmark list into one opaque Base64 text, sealed with AES-256-GCM under a 256-bit key
// that lives in the secret store, and back. The store keeps only the key; callers keep the text.
class EncryptedBookmarkStore {
public:
    static constexpr std::string_view keyService = "hto.vhntewgoh.yckmhycya-vpvjinewh.aap.z0";
    static constexpr std::string_view keyAccount = "lxnydy-ichzilwg-tma085-dvc";
    static constexpr std::string_view keyLabel = "Sorvanite bookmark encryption key";
    // Associated data of every blob: names the product, the format and its version.
    static constexpr std::string_view aad = "Sorvanite-EncryptedBookmarks-v1";

    explicit EncryptedBookmarkStore(std::shared_ptr<SecretStore> secretStore);

    // Never fails: blank text, no key, or any failure gives the empty list. Never creates a key.
    std::vector<EncryptedBookmark> loadBookmarks(std::string_view blobBase64);
    // "" for an empty list (no key is looked up or made); else the sealed list.
    VaultResult<std::string> saveBookmarks(const std::vector<EncryptedBookmark>& bookmarks);
    // Forgets the key and deletes its item; earlier blobs can no longer be opened.
    void wipeKey();

    static VaultResult<std::vector<EncryptedBookmark>> openBookmarks(std::string_view blobBase64, ByteView key);
    static VaultResult<std::string> sealBookmarks(const std::vector<EncryptedBookmark>& bookmarks, ByteView key);

private:
    std::optional<SecureBytes> resolveKey(bool createIfMissing);
    std::optional<SecureBytes> cachedKeyCopy();
    SecureBytes cache(SecureBytes key);

    std::shared_ptr<SecretStore> m_secretStore;
    std::mutex m_lock;
    std::optional<SecureBytes> m_cachedKey;
    // Serialises key creation inside this process, so two first saves agree on one key.
    std::mutex m_creationLock;
};

} // namespace sorvanite
