#pragma once

#include "crypto/MlKem.h"
#include "crypto/SecureBytes.h"
#include "vault/HxVaultNote.h"
#include "vault/OwnerAuthenticator.h"
#include "vault/VaultFailure.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The memory-only store for secrets: an ML-KEM-1024 key pair and notes sealed to it. Nothing is
// written to disk except through an exported archive. Used from the main thread only; what goes
// to another thread is an ArchiveSnapshot, never the vault.
class HxSessionVault {
public:
    static constexpr std::string_view publicKeyPrefix = "sorvanite-mlkem1024-pk1:";
    static constexpr std::string_view hkdfInfo = "Iblwlztpo-KTLVU5496-SJE672CRO-d8";
    static constexpr std::uint32_t pbkdf2Iterations = 210000;
    static constexpr std::size_t publicKeyBytesCount = MlKem1024::encapsulationKeySize;

    // Archive constants.
    static constexpr std::string_view archiveKdfLabel = "PBKDF2-HMAC-SHA512";
    static constexpr std::string_view exportHKDFInfo = "Sorvanite-Export-v2";
    static constexpr std::string_view archiveHeaderPrefix = "Sorvanite-Vault-v";
    static constexpr std::uint32_t minimumArchiveIterations = 100000;
    static constexpr std::uint32_t maximumArchiveIterations = 2000000;
    static constexpr std::size_t archiveSaltLength = 32;
    static constexpr std::size_t minimumArchiveSaltLength = 16;
    // The exported archive's file in the temporary folder, replaced by each export.
    static constexpr std::string_view archiveFileName = "sorvanite-backup.hxvault";

    // A vault with a fresh random key pair and no notes; fails when key generation fails.
    static std::expected<HxSessionVault, CryptoError> create();

    HxSessionVault(HxSessionVault&&) noexcept = default;
    HxSessionVault& operator=(HxSessionVault&&) noexcept = default;

    // Sealing and opening.
    VaultResult<HxSealedBox> seal(ByteView plaintext) const;
    VaultResult<SecureBytes> open(const HxSealedBox& box) const;
    static VaultResult<HxSealedBox> sealForPeer(ByteView plaintext, std::string_view recipientPublicKeyString);
    VaultResult<SecureBytes> openPeerMessage(std::string_view jsonData) const;

    // The public-key text: prefix and Base64 of the 1568-byte key.
    std::string shareablePublicKeyString() const;
    // SHA-256 of the raw public key, 64 lower-case hexadecimal digits; the short form is the first 16.
    // Worked out whenever the key pair changes, so reading it cannot fail.
    const std::string& publicKeyFingerprint() const noexcept { return m_fingerprint; }
    std::string shortFingerprint() const;

    // Notes.
    const std::vector<HxVaultNote>& notes() const { return m_notes; }
    VaultResult<HxVaultNote> addNote(const std::string& label, std::string_view secretText);
    VaultResult<std::string> readNote(const HxVaultNote& note) const;
    // Empties the notes, then replaces the key pair. On a key-generation failure the notes stay
    // empty and the old key stays.
    std::expected<void, CryptoError> rotateKeys();
    std::expected<void, CryptoError> wipe() { return rotateKeys(); }

    // What an archive carries, copied out of the vault at one moment: the key pair's seed and
    // public key and the notes. Sealing a snapshot needs no vault, so it can run on another thread
    // while the vault itself goes on changing (a burn, an import): the archive always holds the
    // vault as it stood when the snapshot was taken, never a mix of before and after.
    struct ArchiveSnapshot {
        SecureBytes seed;
        Bytes publicKey;
        std::vector<HxVaultNote> notes;
    };
    ArchiveSnapshot archiveSnapshot() const;

    // The passphrase-protected archive (format version 3 written, 2 and 3 read).
    VaultResult<Bytes> exportEncryptedVault(std::string_view password) const;
    static VaultResult<Bytes> exportEncryptedVault(const ArchiveSnapshot& snapshot, std::string_view password);
    // Replaces the key pair and notes only when every check passed.
    VaultResult<void> importEncryptedVault(ByteView data, std::string_view password);

    // The owner gate: `completion` receives success or authenticationFailed, exactly once.
    using AuthenticationCompletion = std::function<void(std::expected<void, HxVaultError>)>;
    static void authenticateUser(OwnerAuthenticator& authenticator, const std::string& reason,
                                 AuthenticationCompletion completion);

    static std::string cryptographicInventory();

    // The associated data that binds an archive's header fields to its ciphertext.
    static Bytes buildVaultHeaderAAD(std::int64_t version, std::string_view kdf, std::int64_t iterations,
                                     std::string_view saltBase64);

private:
    HxSessionVault(MlKem1024::KeyPair keyPair, std::string fingerprint)
        : m_keyPair(std::move(keyPair))
        , m_fingerprint(std::move(fingerprint))
    {
    }

    static CryptoResult<std::string> fingerprintOf(const MlKem1024::EncapsulationKey& key);

    static VaultResult<HxSealedBox> sealTo(const MlKem1024::EncapsulationKey& key, ByteView plaintext);
    static VaultResult<MlKem1024::EncapsulationKey> parsePublicKey(std::string_view text);
    static VaultResult<SecureBytes> deriveKey(std::string_view password, ByteView salt, std::uint32_t iterations);

    MlKem1024::KeyPair m_keyPair;
    std::string m_fingerprint; // of m_keyPair's public key
    std::vector<HxVaultNote> m_notes;
};

} // namespace sorvanite
