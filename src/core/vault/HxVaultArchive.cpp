// The ".hxvault" archive: a passphrase-protected file that carries the vault's key pair and notes.
#include "vault/HxSessionVault.h"

#include "base/Base64.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "crypto/AesGcm.h"
#include "crypto/Hkdf.h"
#include "crypto/Pbkdf2.h"
#include "crypto/SecureRandom.h"

#include <openssl/crypto.h>

namespace sorvanite {
namespace {

// Written into both the envelope and the authenticated header, which must agree. Import accepts a
// fixed set of versions, so raising this number also needs a change there.
constexpr std::int64_t kWrittenVersion = 3;
// OpenSSL's PBKDF2 and random source give no status code of their own.
constexpr std::int32_t kKeyDerivationStatus = -1;

// OPENSSL_cleanse is used because a compiler may drop an ordinary overwrite of memory that is
// about to be freed. The string keeps its length; only its characters are overwritten.
void cleanse(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
}

// Cleanses a text that holds a secret when the scope ends, however it ends.
struct CleansedOnExit {
    // Held by reference, so declare the guard after the string it watches. Locals are destroyed in
    // reverse order, and the guard then runs while the string still exists.
    std::string& text;
    ~CleansedOnExit() { cleanse(text); }
};

// The envelope as read from a file, before any of its values is checked.
struct Envelope {
    // Signed 64-bit, like iterations, so a negative or huge number from the file arrives unchanged
    // and is refused by the import checks instead of wrapping into an accepted value.
    std::int64_t version;
    std::string kdf;
    std::int64_t iterations;
    std::string saltBase64;
    std::string ciphertextBase64;
};

Envelope decodeEnvelope(ByteView data)
{
    auto json = JsonReader::parseOrThrow(asText(data));
    JsonReader::requireObject(json);
    auto member = [&](std::string_view key) -> const nlohmann::json& { return JsonReader::requiredMember(json, key); };
    // Braced initialisers are evaluated in order, so if several members are bad, the first in this
    // list is the one reported.
    return Envelope{
        .version = JsonReader::readInt<std::int64_t>(member("version"), INT64_MIN, INT64_MAX, "version"),
        .kdf = JsonReader::readString(member("kdf"), "kdf"),
        .iterations = JsonReader::readInt<std::int64_t>(member("iterations"), INT64_MIN, INT64_MAX, "iterations"),
        .saltBase64 = JsonReader::readString(member("saltBase64"), "saltBase64"),
        .ciphertextBase64 = JsonReader::readString(member("ciphertextBase64"), "ciphertextBase64"),
    };
}

// The decrypted payload. The seed's Base64 text is cleansed when the payload goes away.
struct Payload {
    std::string seedBase64;
    std::string publicKeyBase64;
    std::vector<HxVaultNote> notes;

    Payload() = default;
    // Copying is deleted, which also rules out implicit moves, so the seed text is not duplicated
    // along with the object.
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;
    ~Payload() { cleanse(seedBase64); }
};

// Fills an object owned by the caller instead of returning one. If a later member throws, the seed
// text already read is still cleansed by the payload's destructor.
void decodePayload(const SecureBytes& plaintext, Payload& payload)
{
    auto json = JsonReader::parseOrThrow(asText(plaintext.view()));
    // The parsed JSON holds its own copy of the seed text. This guard is declared after json, so
    // it cleanses that copy before json is freed, also when a check below throws.
    struct JsonSecretCleaner {
        nlohmann::json& json;
        ~JsonSecretCleaner()
        {
            // find gives end() for a value that is not an object, so this works even when
            // requireObject is what threw.
            auto seed = json.find("seedBase64");
            if (seed != json.end() && seed->is_string())
                cleanse(seed->get_ref<std::string&>());
        }
    } cleaner{json};

    JsonReader::requireObject(json);
    auto member = [&](std::string_view key) -> const nlohmann::json& { return JsonReader::requiredMember(json, key); };
    payload.seedBase64 = JsonReader::readString(member("seedBase64"), "seedBase64");
    payload.publicKeyBase64 = JsonReader::readString(member("publicKeyBase64"), "publicKeyBase64");
    const auto& notes = member("notes");
    if (!notes.is_array())
        JsonReader::throwTypeMismatch("notes", "an array", notes);
    for (std::size_t i = 0; i < notes.size(); ++i)
        payload.notes.push_back(HxVaultNote::fromJson(notes[i], "notes[" + std::to_string(i) + "]"));
    // The date is read only to check that it is there and well formed; the value is dropped and
    // does not reach the vault.
    readIso8601Date(member("exportedAt"), "exportedAt");
}

// The compact payload JSON in `text`. The seed is written over a placeholder after the text is
// laid out, so no intermediate buffer ever holds it; the caller cleanses `text`, whatever the
// result. Fails when the text is not laid out as the placeholder needs.
VaultResult<void> encodePayload(const SecureBytes& seed, const Bytes& publicKey, const std::vector<HxVaultNote>& notes,
                                std::string& text)
{
    std::string seedBase64 = Base64::encode(seed.view());
    CleansedOnExit seedCleaner{seedBase64};
    // The placeholder must be exactly as long as the real text so that it can be overwritten in
    // place: a 64-byte seed, for example, needs 88 characters. The letter A needs no JSON
    // escaping, so it takes one byte each in the output.
    const std::string placeholder(seedBase64.size(), 'A');

    nlohmann::ordered_json payload;
    // Keep this member first. ordered_json writes members in the order of insertion, and the
    // overwrite below expects the placeholder at the head of the text, ahead of any note content.
    payload["seedBase64"] = placeholder;
    payload["publicKeyBase64"] = Base64::encode(publicKey);
    payload["notes"] = nlohmann::ordered_json::array();
    for (const auto& note : notes)
        payload["notes"].push_back(note.toJson());
    payload["exportedAt"] = Iso8601::format(std::chrono::system_clock::now());

    text = JsonWriter::write(payload, JsonWriter::Style::compact);
    if (!JsonWriter::overwriteLeadingPlaceholder(text, "seedBase64", placeholder, seedBase64))
        return std::unexpected(
            HxVaultError::invalidVaultFormat("The archive payload could not be laid out around its seed"));
    return {};
}

} // namespace

// For version 3 with 210000 iterations the text is "Sorvanite-Vault-v3|PBKDF2-HMAC-SHA512|210000|"
// followed by the salt's Base64. Export and import must build it byte for byte alike, or the tag
// check fails; that is also how a changed header field is noticed.
Bytes HxSessionVault::buildVaultHeaderAAD(std::int64_t version, std::string_view kdf, std::int64_t iterations,
                                          std::string_view saltBase64)
{
    std::string header = std::string(archiveHeaderPrefix) + std::to_string(version) + "|" + std::string(kdf) + "|"
        + std::to_string(iterations) + "|" + std::string(saltBase64);
    return toBytes(header);
}

// PBKDF2 makes each passphrase guess costly, then HKDF ties the result to the export purpose
// through its info text. Export and import share this method, so changing either step makes
// existing archives unreadable.
VaultResult<SecureBytes> HxSessionVault::deriveKey(std::string_view password, ByteView salt, std::uint32_t iterations)
{
    // The working copy lives in SecureBytes so that it is cleansed on return; the caller remains
    // responsible for its own passphrase text.
    SecureBytes passwordCopy(asBytes(password));
    auto stretched = Pbkdf2::hmacSha512(passwordCopy.view(), salt, iterations, AesGcm::keySize);
    if (!stretched)
        return std::unexpected(HxVaultError::keyDerivationFailed(kKeyDerivationStatus));
    auto key = Hkdf::sha512(stretched->view(), {}, asBytes(exportHKDFInfo), AesGcm::keySize);
    if (!key)
        return std::unexpected(key.error());
    return std::move(*key);
}

HxSessionVault::ArchiveSnapshot HxSessionVault::archiveSnapshot() const
{
    // The seed is copied explicitly and the notes are copied still sealed, so no note is decrypted
    // to take a snapshot.
    return ArchiveSnapshot{
        .seed = m_keyPair.seed.copy(),
        .publicKey = m_keyPair.encapsulationKey.bytes(),
        .notes = m_notes,
    };
}

VaultResult<Bytes> HxSessionVault::exportEncryptedVault(std::string_view password) const
{
    // Checked here as well as in the static overload, so that an empty passphrase is refused
    // before the seed is copied.
    if (password.empty())
        return std::unexpected(HxVaultError::emptyPassword());
    return exportEncryptedVault(archiveSnapshot(), password);
}

VaultResult<Bytes> HxSessionVault::exportEncryptedVault(const ArchiveSnapshot& snapshot, std::string_view password)
{
    if (password.empty())
        return std::unexpected(HxVaultError::emptyPassword());

    std::string payload;
    // Set up before the payload is filled, so every return below, including a failed encoding,
    // cleanses the text that holds the seed.
    CleansedOnExit payloadCleaner{payload};
    if (auto encoded = encodePayload(snapshot.seed, snapshot.publicKey, snapshot.notes, payload); !encoded)
        return std::unexpected(encoded.error());

    // A fresh salt for each export gives a different key each time, even when the passphrase is
    // the same.
    auto salt = SecureRandom::bytes(archiveSaltLength);
    if (!salt)
        return std::unexpected(HxVaultError::keyDerivationFailed(kKeyDerivationStatus));
    // This one text goes into both the authenticated header and the envelope. Import rebuilds the
    // header from the envelope's text, so the two must be identical.
    std::string saltBase64 = Base64::encode(*salt);
    Bytes header = buildVaultHeaderAAD(kWrittenVersion, archiveKdfLabel, pbkdf2Iterations, saltBase64);

    auto key = deriveKey(password, *salt, pbkdf2Iterations);
    if (!key)
        return std::unexpected(key.error());
    auto sealed = AesGcm::seal(key->view(), asBytes(payload), header);
    if (!sealed)
        return std::unexpected(sealed.error());
    if (sealed->size() < AesGcm::overhead)
        return std::unexpected(HxVaultError::missingCombinedCiphertext());

    nlohmann::ordered_json envelope;
    envelope["version"] = kWrittenVersion;
    envelope["kdf"] = archiveKdfLabel;
    envelope["iterations"] = pbkdf2Iterations;
    envelope["saltBase64"] = saltBase64;
    envelope["ciphertextBase64"] = Base64::encode(*sealed);
    // The sorted style decides the order in the file, starting with ciphertextBase64 and ending
    // with version, whatever the order of insertion above.
    return toBytes(JsonWriter::write(envelope, JsonWriter::Style::prettySorted));
}

// Works on locals up to the final assignments: read the envelope, check its fields, derive the
// key, decrypt, decode the payload, then rebuild the key pair. Any failure returns before the
// vault is touched, so its present keys and notes remain.
VaultResult<void> HxSessionVault::importEncryptedVault(ByteView data, std::string_view password)
{
    if (password.empty())
        return std::unexpected(HxVaultError::emptyPassword());

    Envelope envelope{};
    try {
        envelope = decodeEnvelope(data);
    } catch (const JsonDecodingError& error) {
        return std::unexpected(error);
    }
    if (envelope.version != 2 && envelope.version != 3)
        return std::unexpected(HxVaultError::unsupportedVaultVersion(envelope.version));
    if (envelope.kdf != archiveKdfLabel)
        return std::unexpected(HxVaultError::invalidVaultFormat("Unsupported KDF '" + envelope.kdf + "'"));
    // Checked before derivation because the count comes from the file and sets how long PBKDF2
    // runs. The upper bound also makes the later cast to 32 bits lossless.
    if (envelope.iterations < minimumArchiveIterations || envelope.iterations > maximumArchiveIterations)
        return std::unexpected(HxVaultError::invalidVaultFormat(
            "Iteration count " + std::to_string(envelope.iterations) + " outside allowed range 100,000...2,000,000"));
    auto salt = Base64::decode(envelope.saltBase64);
    auto sealed = Base64::decode(envelope.ciphertextBase64);
    if (!salt || !sealed)
        return std::unexpected(HxVaultError::invalidBase64());
    if (salt->size() < minimumArchiveSaltLength)
        return std::unexpected(HxVaultError::invalidVaultFormat(
            "Salt length " + std::to_string(salt->size()) + " bytes is below minimum 16 bytes"));

    auto key = deriveKey(password, *salt, static_cast<std::uint32_t>(envelope.iterations));
    if (!key)
        return std::unexpected(key.error());
    // Version 2 archives are opened with empty associated data; version 3 binds the header fields.
    // Relabelling a version 3 file as 2 therefore makes the tag check fail.
    Bytes header;
    if (envelope.version == 3)
        header = buildVaultHeaderAAD(3, envelope.kdf, envelope.iterations, envelope.saltBase64);
    // A wrong passphrase and an altered file both end here, because each makes the authentication
    // tag mismatch.
    auto plaintext = AesGcm::open(key->view(), *sealed, header);
    if (!plaintext)
        return std::unexpected(plaintext.error());

    // Declared outside the try block, so the seed text is cleansed on every return from here on.
    Payload payload;
    try {
        decodePayload(*plaintext, payload);
    } catch (const JsonDecodingError& error) {
        return std::unexpected(error);
    }
    auto seedBytes = Base64::decode(payload.seedBase64);
    if (!seedBytes)
        return std::unexpected(HxVaultError::invalidBase64());
    // Into cleansed memory at once, so that no failure below frees the seed as it stands.
    SecureBytes seed = SecureBytes::adopt(std::move(*seedBytes));
    auto publicKeyBytes = Base64::decode(payload.publicKeyBase64);
    if (!publicKeyBytes)
        return std::unexpected(HxVaultError::invalidBase64());

    auto publicKey = MlKem1024::EncapsulationKey::fromBytes(*publicKeyBytes);
    if (!publicKey)
        return std::unexpected(publicKey.error());
    // Generation from a given seed is deterministic, so the archive needs to carry only the seed,
    // not the whole private key.
    auto keyPair = MlKem1024::generateKeyPair(seed.view());
    if (!keyPair)
        return std::unexpected(keyPair.error());
    // The notes were sealed to the public key of the exporting vault. A seed that yields another
    // key would replace the present vault with one that could not open them.
    if (!(keyPair->encapsulationKey == *publicKey))
        return std::unexpected(CryptoError{CryptoError::Code::invalidKey,
                                           "The archived seed does not produce the archived public key"});
    auto fingerprint = fingerprintOf(keyPair->encapsulationKey);
    if (!fingerprint)
        return std::unexpected(fingerprint.error());

    // Everything that can return an error lies behind this point, so the pair, its fingerprint and
    // the notes change together. The archived notes replace the present ones; they are not merged,
    // and none is opened here.
    m_keyPair = std::move(*keyPair);
    m_fingerprint = std::move(*fingerprint);
    m_notes = std::move(payload.notes);
    return {};
}

} // namespace sorvanite
