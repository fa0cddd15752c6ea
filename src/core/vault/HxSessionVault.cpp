/*
 * Seals data to an ML-KEM-1024 public key and opens it with the matching private key.
 * Encapsulation yields a shared secret, HKDF turns that into an AES key, and AES-GCM protects the
 * data; opening runs the same chain from the decapsulated secret. Notes and peer messages both use
 * this path, differing only in whose public key is used. The key pair, its fingerprint and the
 * notes belong together, so rotation changes all three.
 */
#include "vault/HxSessionVault.h"

#include "base/Base64.h"
#include "base/Hex.h"
#include "base/UnicodeText.h"
#include "crypto/AesGcm.h"
#include "crypto/Hkdf.h"
#include "crypto/Sha256.h"

#include <atomic>
#include <memory>

namespace sorvanite {
namespace {

// Sealing and opening must derive the key in exactly this way; another info text or output length
// would leave existing boxes unreadable. The salt is empty because each encapsulation already
// brings a fresh secret.
CryptoResult<SecureBytes> messageKey(const SecureBytes& sharedSecret)
{
    return Hkdf::sha512(sharedSecret.view(), {}, asBytes(HxSessionVault::hkdfInfo), AesGcm::keySize);
}

} // namespace

std::expected<HxSessionVault, CryptoError> HxSessionVault::create()
{
    auto keyPair = MlKem1024::generateKeyPair();
    if (!keyPair)
        return std::unexpected(keyPair.error());
    // The fingerprint is taken before the pair is moved into the vault, since the move may leave
    // keyPair without its contents.
    auto fingerprint = fingerprintOf(keyPair->encapsulationKey);
    if (!fingerprint)
        return std::unexpected(fingerprint.error());
    return HxSessionVault(std::move(*keyPair), std::move(*fingerprint));
}

// Needs only a public key, so it serves both the vault's own key and a peer's. Each call
// encapsulates anew, so sealing the same plaintext twice gives different boxes.
VaultResult<HxSealedBox> HxSessionVault::sealTo(const MlKem1024::EncapsulationKey& key, ByteView plaintext)
{
    auto encapsulation = MlKem1024::encapsulate(key);
    if (!encapsulation)
        return std::unexpected(encapsulation.error());
    auto symmetricKey = messageKey(encapsulation->sharedSecret);
    if (!symmetricKey)
        return std::unexpected(symmetricKey.error());
    auto sealed = AesGcm::seal(symmetricKey->view(), plaintext);
    if (!sealed)
        return std::unexpected(sealed.error());
    if (sealed->size() < AesGcm::overhead)
        return std::unexpected(HxVaultError::missingCombinedCiphertext());
    return HxSealedBox{
        .algorithm = std::string(HxSealedBox::suiteLabel),
        .encapsulatedKeyBase64 = Base64::encode(encapsulation->ciphertext),
        .ciphertextBase64 = Base64::encode(*sealed),
        .createdAt = std::chrono::system_clock::now(),
    };
}

VaultResult<HxSealedBox> HxSessionVault::seal(ByteView plaintext) const
{
    return sealTo(m_keyPair.encapsulationKey, plaintext);
}

VaultResult<SecureBytes> HxSessionVault::open(const HxSealedBox& box) const
{
    // The label is compared exactly and first, so a box of another suite gets a clear format error
    // before any decoding or key work.
    if (box.algorithm != HxSealedBox::suiteLabel)
        return std::unexpected(HxVaultError::invalidVaultFormat("Unsupported sealed box algorithm '" + box.algorithm + "'"));
    auto encapsulatedKey = Base64::decode(box.encapsulatedKeyBase64);
    auto combined = Base64::decode(box.ciphertextBase64);
    if (!encapsulatedKey || !combined)
        return std::unexpected(HxVaultError::invalidBase64());
    // By FIPS 203, a ciphertext of the right length made for another key still decapsulates, but
    // to an unrelated secret. Such a box therefore fails at the AES-GCM tag check below, not here.
    auto sharedSecret = MlKem1024::decapsulate(m_keyPair.decapsulationKey, *encapsulatedKey);
    if (!sharedSecret)
        return std::unexpected(sharedSecret.error());
    auto symmetricKey = messageKey(*sharedSecret);
    if (!symmetricKey)
        return std::unexpected(symmetricKey.error());
    auto plaintext = AesGcm::open(symmetricKey->view(), *combined);
    if (!plaintext)
        return std::unexpected(plaintext.error());
    return std::move(*plaintext);
}

// Static because the vault's own keys play no part: only the holder of the recipient's private key
// can open the result, not the sender.
VaultResult<HxSealedBox> HxSessionVault::sealForPeer(ByteView plaintext, std::string_view recipientPublicKeyString)
{
    auto key = parsePublicKey(recipientPublicKeyString);
    if (!key)
        return std::unexpected(key.error());
    return sealTo(*key, plaintext);
}

// The counterpart of sealForPeer: it takes the box as JSON text and opens it with this vault's
// private key.
VaultResult<SecureBytes> HxSessionVault::openPeerMessage(std::string_view jsonData) const
{
    auto box = HxSealedBox::decode(jsonData);
    if (!box)
        return std::unexpected(box.error());
    return open(*box);
}

VaultResult<MlKem1024::EncapsulationKey> HxSessionVault::parsePublicKey(std::string_view text)
{
    std::string trimmed = UnicodeText::trimmed(text);
    std::string_view rest = trimmed;
    // The prefix is optional, so bare Base64 is accepted too. It is looked for only at the start
    // of the trimmed text and must match in case.
    if (rest.starts_with(publicKeyPrefix))
        rest.remove_prefix(publicKeyPrefix.size());
    // White space inside the text is removed as well, so a key that was wrapped over several lines
    // still decodes.
    auto raw = Base64::decode(UnicodeText::removingWhiteSpace(rest));
    if (!raw || raw->empty())
        return std::unexpected(HxVaultError::invalidRecipientPublicKey());
    // The detailed parse error is replaced, so every kind of unusable key text gives the same
    // recipient-key error.
    auto key = MlKem1024::EncapsulationKey::fromBytes(*raw);
    if (!key)
        return std::unexpected(HxVaultError::invalidRecipientPublicKey());
    return std::move(*key);
}

std::string HxSessionVault::shareablePublicKeyString() const
{
    return std::string(publicKeyPrefix) + Base64::encode(m_keyPair.encapsulationKey.bytes());
}

CryptoResult<std::string> HxSessionVault::fingerprintOf(const MlKem1024::EncapsulationKey& key)
{
    auto digest = Sha256::hash(key.bytes());
    if (!digest)
        return std::unexpected(digest.error());
    return Hex::encode(*digest);
}

// Sixteen hexadecimal digits stand for the first 8 of the digest's 32 bytes: enough to recognise a
// key at a glance, but not a full comparison.
std::string HxSessionVault::shortFingerprint() const
{
    return publicKeyFingerprint().substr(0, 16);
}

// The note joins the list only after sealing and the id have both succeeded, so a failure leaves
// the list as it was. The caller receives a copy of the stored note.
VaultResult<HxVaultNote> HxSessionVault::addNote(const std::string& label, std::string_view secretText)
{
    auto box = seal(asBytes(secretText));
    if (!box)
        return std::unexpected(box.error());
    auto id = Uuid::tryRandom();
    if (!id)
        return std::unexpected(
            CryptoError::fromOpenSsl(CryptoError::Code::randomFailure, "The system random generator failed"));
    m_notes.push_back(HxVaultNote{*id, label, std::move(*box)});
    return m_notes.back();
}

VaultResult<std::string> HxSessionVault::readNote(const HxVaultNote& note) const
{
    auto plaintext = open(note.sealedBox);
    if (!plaintext)
        return std::unexpected(plaintext.error());
    // The sealed bytes need not be valid UTF-8, so the text is made valid before it is returned.
    return UnicodeText::toValidUtf8(asText(plaintext->view()));
}

std::expected<void, CryptoError> HxSessionVault::rotateKeys()
{
    // The notes go first because the new key could not open them, and so that they are gone even
    // if key generation fails.
    m_notes.clear();
    auto keyPair = MlKem1024::generateKeyPair();
    if (!keyPair)
        return std::unexpected(keyPair.error());
    // Worked out before either member is assigned, so on failure the old pair keeps its own
    // fingerprint.
    auto fingerprint = fingerprintOf(keyPair->encapsulationKey);
    if (!fingerprint)
        return std::unexpected(fingerprint.error());
    // The old pair's secret parts cleanse themselves as they are released.
    m_keyPair = std::move(*keyPair);
    m_fingerprint = std::move(*fingerprint);
    return {};
}

void HxSessionVault::authenticateUser(OwnerAuthenticator& authenticator, const std::string& reason,
                                      AuthenticationCompletion completion)
{
    // When authentication is unavailable, the completion runs inside this call, before it returns;
    // callers must be ready for that.
    auto availability = authenticator.canEvaluate();
    if (!availability.available) {
        completion(std::unexpected(HxVaultError::authenticationFailed(
            availability.reason.value_or("Device owner authentication is unavailable."))));
        return;
    }
    // The completion runs once even if an authenticator answers twice.
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared through a pointer, so copies of this callback still see one flag. The
    // first answer swaps false for true and goes on; a second one reads true and returns, even if
    // both arrive at once on different threads.
    authenticator.evaluate(reason, [claimed, completion = std::move(completion)](OwnerAuthenticator::Outcome outcome) {
        if (claimed->exchange(true))
            return;
        if (outcome.success)
            completion({});
        else
            completion(std::unexpected(
                HxVaultError::authenticationFailed(outcome.failureText.value_or("User cancelled authentication."))));
    });
}

// The figures are literals, not built from the constants: if pbkdf2Iterations changes from 210000,
// for instance, this text must be edited too.
std::string HxSessionVault::cryptographicInventory()
{
    return "Cryptographic Primitives (Published Standards Only \u2014 FIPS 203 ML-KEM and OpenSSL 3):\n"
           "\u2022 Key Encapsulation: Sorvanite ML-KEM-1024, written from NIST FIPS 203 (1568 B pubkey, 1568 B "
           "ciphertext, 32 B shared secret)\n"
           "\u2022 Key Derivation: OpenSSL 3 HKDF-SHA512 (RFC 5869)\n"
           "\u2022 Symmetric AEAD: OpenSSL 3 AES-256-GCM (256-bit key, 96-bit nonce, 128-bit tag, NIST SP 800-38D)\n"
           "\u2022 Passphrase KDF (.hxvault): OpenSSL 3 PKCS5_PBKDF2_HMAC (PBKDF2-HMAC-SHA512, 210,000 iterations + "
           "v3 Header AAD)\n"
           "\u2022 Post-Quantum TLS: Sorvanite TLS 1.3 probe with the Hybrid X25519MLKEM768 key share (IANA group "
           "0x11EC)";
}

} // namespace sorvanite
