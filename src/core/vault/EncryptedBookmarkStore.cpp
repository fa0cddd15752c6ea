/*
 * Seals the bookmark list as compact JSON under one AES-GCM key and opens it again. Both loading
 * and saving get that key through resolveKey, which tries the memory cache, then the secret store,
 * and creates a key only for a save. The static seal and open methods take the key as an argument
 * and touch no shared state.
 */
#include "vault/EncryptedBookmarkStore.h"

#include "base/Base64.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/UnicodeText.h"
#include "crypto/AesGcm.h"
#include "crypto/SecureRandom.h"

namespace sorvanite {

EncryptedBookmarkStore::EncryptedBookmarkStore(std::shared_ptr<SecretStore> secretStore)
    : m_secretStore(std::move(secretStore))
{
}

// Hands out a copy made under the lock, so a caller can go on using its key while wipeKey clears
// the cached one.
std::optional<SecureBytes> EncryptedBookmarkStore::cachedKeyCopy()
{
    std::lock_guard lock(m_lock);
    if (!m_cachedKey)
        return std::nullopt;
    return m_cachedKey->copy();
}

// Keeps a copy and gives the original back, so the caller and the cache each own their bytes.
SecureBytes EncryptedBookmarkStore::cache(SecureBytes key)
{
    std::lock_guard lock(m_lock);
    m_cachedKey = key.copy();
    return key;
}

std::optional<SecureBytes> EncryptedBookmarkStore::resolveKey(bool createIfMissing)
{
    if (auto cached = cachedKeyCopy())
        return cached;

    // A failed lookup, an absent item and a key of the wrong length all count as no usable key
    // here.
    auto stored = m_secretStore->lookup(keyService, keyAccount);
    if (stored && stored->has_value() && (*stored)->size() == AesGcm::keySize)
        return cache(std::move(**stored));
    if (!createIfMissing)
        return std::nullopt;

    // This lock is taken before m_lock, which cachedKeyCopy and cache take inside it. Keep that
    // order, and never call this method while holding m_lock, which is not recursive.
    std::lock_guard creation(m_creationLock);
    // Another save of this store may have made the key while this one waited.
    if (auto cached = cachedKeyCopy())
        return cached;
    auto fresh = SecureRandom::secureBytes(AesGcm::keySize);
    if (!fresh)
        return std::nullopt;
    // The key is stored before it is cached or returned. If storing fails, nothing gets sealed
    // under a key that would be gone after a restart.
    if (!m_secretStore->add(keyService, keyAccount, fresh->view(), keyLabel))
        return std::nullopt;
    return cache(std::move(*fresh));
}

VaultResult<std::string> EncryptedBookmarkStore::sealBookmarks(const std::vector<EncryptedBookmark>& bookmarks,
                                                               ByteView key)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& bookmark : bookmarks)
        list.push_back(bookmark.toJson());
    std::string json = JsonWriter::write(list, JsonWriter::Style::compact);
    // The same associated data must be given when opening; changing it makes every earlier blob
    // fail authentication.
    auto sealed = AesGcm::seal(key, asBytes(json), asBytes(aad));
    if (!sealed)
        return std::unexpected(sealed.error());
    // A combined form shorter than the nonce and tag together cannot be complete.
    if (sealed->size() < AesGcm::overhead)
        return std::unexpected(HxVaultError::missingCombinedCiphertext());
    return Base64::encode(*sealed);
}

VaultResult<std::vector<EncryptedBookmark>> EncryptedBookmarkStore::openBookmarks(std::string_view blobBase64,
                                                                                  ByteView key)
{
    auto sealed = Base64::decode(blobBase64);
    if (!sealed)
        return std::unexpected(HxVaultError::invalidBase64());
    auto plaintext = AesGcm::open(key, *sealed, asBytes(aad));
    if (!plaintext)
        return std::unexpected(plaintext.error());
    try {
        auto json = JsonReader::parseOrThrow(asText(plaintext->view()));
        if (!json.is_array())
            JsonReader::throwTypeMismatch({}, "an array", json);
        std::vector<EncryptedBookmark> bookmarks;
        // The index goes into the path, so an error in the second entry is reported under "[1]".
        // One bad entry fails the whole list; no partial list is returned.
        for (std::size_t i = 0; i < json.size(); ++i)
            bookmarks.push_back(EncryptedBookmark::fromJson(json[i], "[" + std::to_string(i) + "]"));
        return bookmarks;
    } catch (const JsonDecodingError& error) {
        return std::unexpected(error);
    }
}

std::vector<EncryptedBookmark> EncryptedBookmarkStore::loadBookmarks(std::string_view blobBase64)
{
    std::string trimmed = UnicodeText::trimmed(blobBase64);
    if (trimmed.empty())
        return {};
    // Passing false keeps a mere load from creating a key: a new key could not open the existing
    // text anyway.
    auto key = resolveKey(false);
    if (!key)
        return {};
    auto bookmarks = openBookmarks(trimmed, key->view());
    if (!bookmarks)
        return {};
    return std::move(*bookmarks);
}

VaultResult<std::string> EncryptedBookmarkStore::saveBookmarks(const std::vector<EncryptedBookmark>& bookmarks)
{
    if (bookmarks.empty())
        return std::string();
    auto key = resolveKey(true);
    if (!key)
        return std::unexpected(HxVaultError::authenticationFailed("Unable to initialize bookmark encryption key."));
    return sealBookmarks(bookmarks, key->view());
}

void EncryptedBookmarkStore::wipeKey()
{
    {
        // The inner scope releases the lock before the secret store is called, so a slow store
        // does not hold up threads that only need the cache.
        std::lock_guard lock(m_lock);
        m_cachedKey.reset();
    }
    (void)m_secretStore->remove(keyService, keyAccount);
}

} // namespace sorvanite
