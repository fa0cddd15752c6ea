/*
 * Exercises export and import of encrypted vault archives: round trips, snapshots sealed on
 * another thread, tampered headers, wrong passphrases and payloads that are faulty after
 * decryption. An archive is a JSON envelope whose header fields are bound to an encrypted payload
 * with the seed, the public key and the notes. HxVaultArchiveTest exports one archive before each
 * test; ReferenceArchiveTest adds a Python script that reads and writes archives by itself, so
 * that the two sides can be compared. A recurring rule is that a failed import leaves the target
 * vault as it was.
 */
#include "base/Base64.h"
#include "base/JsonReader.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "support/TestPaths.h"
#include "vault/FreedMemoryWatch.h"
#include "vault/HxSessionVault.h"
#include "vault/MakeVault.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace sorvanite {
namespace {

using test::makeVault;

// What an import may change, in comparable form: the fingerprint stands for the public key, and
// the notes count with their order.
struct VaultState {
    std::string fingerprint;
    std::vector<HxVaultNote> notes;
    bool operator==(const VaultState&) const = default;
};

// Archives keep dates in whole seconds, so notes are compared that way.
VaultState stateOf(const HxSessionVault& vault)
{
    // notes() is copied into the state, so shortening the dates does not touch the vault. A time
    // of 10.7 s becomes 10 s.
    VaultState state{vault.publicKeyFingerprint(), vault.notes()};
    for (auto& note : state.notes)
        note.sealedBox.createdAt = std::chrono::floor<std::chrono::seconds>(note.sealedBox.createdAt);
    return state;
}

nlohmann::json envelopeOf(const Bytes& archive) { return *JsonReader::parse(asText(archive)); }

Bytes bytesOf(const nlohmann::json& envelope) { return toBytes(envelope.dump()); }

class HxVaultArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Two notes, so that order matters; the second has an empty label and a character outside
        // ASCII. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(source.addNote("bank", "PIN 1234"));
        ASSERT_TRUE(source.addNote("", "second \u00E9"));
        auto exported = source.exportEncryptedVault("correct horse");
        ASSERT_TRUE(exported) << exported.error().description();
        archive = std::move(*exported);
    }

    // Imports into a fresh vault and checks that a failure leaves it exactly as it was.
    VaultResult<void> importIntoFreshVault(const Bytes& data, std::string_view password)
    {
        auto target = makeVault();
        // gtest's ASSERT macros return without a value and do not compile in a function that
        // returns a result, so the setup is checked by throwing, which gtest reports as a failure.
        // The note makes sure there is something an import could lose.
        ASSERT_TRUE_OR_THROW(target.addNote("keep", "me").has_value());
        VaultState before = stateOf(target);
        auto result = target.importEncryptedVault(data, password);
        if (!result) {
            EXPECT_EQ(stateOf(target), before) << "a failed import changed the vault";
        }
        return result;
    }

    static void ASSERT_TRUE_OR_THROW(bool condition)
    {
        if (!condition)
            throw std::runtime_error("setup failed");
    }

    HxSessionVault source = makeVault();
    Bytes archive;
};

TEST_F(HxVaultArchiveTest, ExportThenImportRestoresKeyAndNotes)
{
    auto envelope = envelopeOf(archive);
    std::string text(asText(archive));
    // Pins the text layout: two-space indent, a space on both sides of the colon and members in
    // alphabetical order.
    EXPECT_TRUE(text.starts_with("{\n  \"ciphertextBase64\" : \""));
    EXPECT_LT(text.find("\"iterations\" : 210000"), text.find("\"kdf\" : \"PBKDF2-HMAC-SHA512\""));
    EXPECT_LT(text.find("\"kdf\""), text.find("\"saltBase64\""));
    EXPECT_LT(text.find("\"saltBase64\""), text.find("\"version\" : 3"));
    EXPECT_EQ(Base64::decode(envelope["saltBase64"].get<std::string>())->size(), 32u);

    auto target = makeVault();
    ASSERT_TRUE(target.importEncryptedVault(archive, "correct horse"));
    EXPECT_EQ(stateOf(target), stateOf(source));
    EXPECT_EQ(*target.readNote(target.notes()[0]), "PIN 1234");
    EXPECT_EQ(*target.readNote(target.notes()[1]), "second \u00E9");
}

// A snapshot is sealed on another thread while the vault goes on changing: the archive holds the
// vault as it stood when the snapshot was taken, whatever happened to the vault meanwhile.
TEST_F(HxVaultArchiveTest, ASnapshotSealedElsewhereIsTheVaultAsItStoodWhenTaken)
{
    VaultState taken = stateOf(source);
    // Empty until the worker has assigned it, which tells a worker that gave no result from an
    // export that failed. It is read only after join, which also orders the two threads' accesses.
    std::optional<VaultResult<Bytes>> sealed;
    // The capture initialiser runs on this thread before the worker starts, so the snapshot is
    // complete before the first rotation. Taking it inside the worker would race with the loop.
    std::thread worker([&, snapshot = source.archiveSnapshot()] {
        sealed = HxSessionVault::exportEncryptedVault(snapshot, "correct horse");
    });
    // Each rotation empties the notes, so the source ends up with a new key and the single note
    // "after 2".
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(source.rotateKeys());
        ASSERT_TRUE(source.addNote("after " + std::to_string(round), "later"));
    }
    worker.join();
    ASSERT_TRUE(sealed && *sealed) << (sealed ? (*sealed).error().description() : "no result");

    auto target = makeVault();
    ASSERT_TRUE(target.importEncryptedVault(**sealed, "correct horse"));
    EXPECT_EQ(stateOf(target), taken);
    EXPECT_EQ(*target.readNote(target.notes()[0]), "PIN 1234");
    EXPECT_NE(stateOf(source), taken);
    auto empty = HxSessionVault::exportEncryptedVault(source.archiveSnapshot(), "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().vaultError()->kind(), HxVaultError::Case::emptyPassword);
}

TEST_F(HxVaultArchiveTest, TwoExportsDifferInSaltNonceAndCiphertext)
{
    auto again = source.exportEncryptedVault("correct horse");
    ASSERT_TRUE(again);
    auto first = envelopeOf(archive);
    auto second = envelopeOf(*again);
    EXPECT_NE(first["saltBase64"], second["saltBase64"]);
    // The sealed form starts with the 12-byte nonce, so its first 12 bytes are compared
    // separately; the whole would differ through the new salt's key even if the nonce were
    // repeated.
    auto firstBox = *Base64::decode(first["ciphertextBase64"].get<std::string>());
    auto secondBox = *Base64::decode(second["ciphertextBase64"].get<std::string>());
    EXPECT_NE(Bytes(firstBox.begin(), firstBox.begin() + 12), Bytes(secondBox.begin(), secondBox.begin() + 12));
    EXPECT_NE(firstBox, secondBox);
}

TEST_F(HxVaultArchiveTest, PassphrasesAreTakenExactly)
{
    auto emptyExport = source.exportEncryptedVault("");
    ASSERT_FALSE(emptyExport);
    EXPECT_EQ(emptyExport.error().vaultError()->kind(), HxVaultError::Case::emptyPassword);

    // A passphrase is not trimmed: one space is valid and two spaces are a different passphrase.
    // Only the empty one is refused as such, with its own error rather than a failed
    // authentication.
    auto space = source.exportEncryptedVault(" ");
    ASSERT_TRUE(space);
    EXPECT_TRUE(importIntoFreshVault(*space, " "));
    EXPECT_FALSE(importIntoFreshVault(*space, "  "));
    EXPECT_FALSE(importIntoFreshVault(*space, ""));

    auto wrong = importIntoFreshVault(archive, "Correct horse");
    ASSERT_FALSE(wrong);
    ASSERT_TRUE(wrong.error().cryptoError());
    EXPECT_EQ(wrong.error().cryptoError()->code, CryptoError::Code::authenticationFailed);

    auto empty = importIntoFreshVault(archive, "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().vaultError()->kind(), HxVaultError::Case::emptyPassword);
}

TEST_F(HxVaultArchiveTest, EveryCheckInOrderLeavesTheVaultUnchanged)
{
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
        std::string expected; // the failure's description, or a prefix ending in "*"
    };
    const std::string authentication = "*";
    // The numbers sit just outside the limits: 99999 and 2000001 for 100,000 to 2,000,000, a
    // 15-byte salt for a minimum of 16, and 27 bytes of ciphertext where nonce and tag need 28.
    // Version 2 and 210001 iterations are acceptable values in themselves, but the header is
    // authenticated, so the tag no longer fits.
    const Case cases[] = {
        {"version 4 with a wrong kdf reports the version",
         [](auto& e) {
             // Two faults in one envelope: the error must name the version, so that is checked
             // before the KDF.
             e["version"] = 4;
             e["kdf"] = "scrypt";
         },
         "Unsupported .hxvault format version (4)."},
        {"version 1", [](auto& e) { e["version"] = 1; }, "Unsupported .hxvault format version (1)."},
        {"kdf in lower case", [](auto& e) { e["kdf"] = "pbkdf2-hmac-sha512"; },
         "Invalid .hxvault format: Unsupported KDF 'pbkdf2-hmac-sha512'"},
        {"iterations below", [](auto& e) { e["iterations"] = 99999; },
         "Invalid .hxvault format: Iteration count 99999 outside allowed range 100,000...2,000,000"},
        {"iterations above", [](auto& e) { e["iterations"] = 2000001; },
         "Invalid .hxvault format: Iteration count 2000001 outside allowed range 100,000...2,000,000"},
        {"iterations negative", [](auto& e) { e["iterations"] = -5; },
         "Invalid .hxvault format: Iteration count -5 outside allowed range 100,000...2,000,000"},
        {"salt not Base64", [](auto& e) { e["saltBase64"] = "abc"; }, "Corrupt base64 encoding in sealed payload."},
        {"ciphertext with a line break",
         [](auto& e) {
             auto text = e["ciphertextBase64"].template get<std::string>();
             e["ciphertextBase64"] = text.insert(4, "\n");
         },
         "Corrupt base64 encoding in sealed payload."},
        {"salt of 15 bytes", [](auto& e) { e["saltBase64"] = Base64::encode(Bytes(15, 1)); },
         "Invalid .hxvault format: Salt length 15 bytes is below minimum 16 bytes"},
        {"version edited to 2", [](auto& e) { e["version"] = 2; }, authentication},
        {"iterations edited", [](auto& e) { e["iterations"] = 210001; }, authentication},
        {"salt edited",
         [](auto& e) {
             // The salt keeps its length and stays valid Base64, so the format checks pass. Both
             // the derived key and the authenticated header change.
             auto salt = *Base64::decode(e["saltBase64"].template get<std::string>());
             salt[0] ^= 1;
             e["saltBase64"] = Base64::encode(salt);
         },
         authentication},
        {"ciphertext byte flipped",
         [](auto& e) {
             auto box = *Base64::decode(e["ciphertextBase64"].template get<std::string>());
             // Past the 12-byte nonce, so a single bit of the 29th encrypted byte changes.
             box[40] ^= 0x80;
             e["ciphertextBase64"] = Base64::encode(box);
         },
         authentication},
        {"ciphertext truncated below nonce and tag",
         [](auto& e) { e["ciphertextBase64"] = Base64::encode(Bytes(27, 0)); }, "*"},
        {"missing member", [](auto& e) { e.erase("kdf"); }, "kdf: required member is missing"},
        {"iterations as text", [](auto& e) { e["iterations"] = "210000"; }, "*"},
    };
    for (const auto& c : cases) {
        auto envelope = envelopeOf(archive);
        c.edit(envelope);
        auto result = importIntoFreshVault(bytesOf(envelope), "correct horse");
        ASSERT_FALSE(result) << c.name;
        // A lone "*" is the only wildcard and asks for an error that is not a vault error. Other
        // texts must match the whole description.
        if (c.expected == "*") {
            EXPECT_FALSE(result.error().vaultError()) << c.name << ": " << result.error().description();
        } else {
            EXPECT_EQ(result.error().description(), c.expected) << c.name;
        }
    }

    for (const char* notAnArchive : {"", "[]", "{", "null", "{\"version\":3}"}) {
        auto result = importIntoFreshVault(toBytes(notAnArchive), "correct horse");
        ASSERT_FALSE(result) << notAnArchive;
        EXPECT_TRUE(result.error().decodingError()) << notAnArchive;
    }
    std::string truncated(asText(archive).substr(0, archive.size() / 2));
    EXPECT_FALSE(importIntoFreshVault(toBytes(truncated), "correct horse"));
}

TEST_F(HxVaultArchiveTest, HeaderAssociatedDataLayout)
{
    // The header text is authenticated along with the ciphertext, so another separator, order or
    // number format would make existing archives fail to open. The iteration count is plain digits
    // without the commas of the error messages, and the salt enters as its Base64 text, not as
    // bytes.
    Bytes header = HxSessionVault::buildVaultHeaderAAD(3, "PBKDF2-HMAC-SHA512", 210000, "c2FsdA==");
    EXPECT_EQ(asText(header), "Sorvanite-Vault-v3|PBKDF2-HMAC-SHA512|210000|c2FsdA==");
    EXPECT_EQ(HxSessionVault::archiveHeaderPrefix.size(), 17u);
}

// Inherits the source vault and its archive, and checks the format against a Python
// implementation, so that a mistake made alike in export and import still shows. Needs
// /usr/bin/python3 to run.
class ReferenceArchiveTest : public HxVaultArchiveTest {
protected:
    std::filesystem::path script() const { return test::testSourceDirectory() / "vault" / "hxvault_reference.py"; }

    Bytes readArchive(const std::filesystem::path& path) const
    {
        std::ifstream file(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    // A version 3 archive under kPassphrase whose payload is `payload` as it stands.
    Bytes sealedPayload(const std::string& payload, int saltLength = 32)
    {
        // The path is the same for each call, so a later archive replaces the earlier one; the
        // bytes returned do not depend on the file any more.
        auto path = directory.path() / "crafted.hxvault";
        // 100000 iterations is the lowest count that import accepts, which keeps the many key
        // derivations short.
        auto written = test::runProcess({"/usr/bin/python3", script().string(), "seal", "3", kPassphrase, payload,
                                         path.string(), "100000", std::to_string(saltLength)});
        EXPECT_EQ(written.exitCode, 0) << written.output;
        return readArchive(path);
    }

    // The payload text of an archive holding `seedBase64` and `publicKeyBase64` and no notes.
    static std::string payloadWith(std::string_view seedBase64, std::string_view publicKeyBase64,
                                   nlohmann::json notes = nlohmann::json::array())
    {
        nlohmann::json payload{{"seedBase64", seedBase64},
                               {"publicKeyBase64", publicKeyBase64},
                               {"notes", std::move(notes)},
                               {"exportedAt", "2026-01-02T03:04:05Z"}};
        return payload.dump();
    }

    static constexpr const char* kPassphrase = "pass phrase";
    test::TemporaryDirectory directory;
};

// An independent reader decrypts what we export.
TEST_F(ReferenceArchiveTest, IndependentReaderDecryptsOurArchive)
{
    auto path = directory.path() / "sorvanite-backup.hxvault";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), archive.size());
    auto result = test::runProcess({"/usr/bin/python3", script().string(), "read", path.string(), "correct horse"});
    ASSERT_EQ(result.exitCode, 0);
    auto payload = JsonReader::parse(result.output);
    ASSERT_TRUE(payload);
    EXPECT_EQ(Base64::decode((*payload)["seedBase64"].get<std::string>())->size(), 64u);
    EXPECT_EQ((*payload)["publicKeyBase64"], source.shareablePublicKeyString().substr(24));
    ASSERT_EQ((*payload)["notes"].size(), 2u);
    EXPECT_EQ((*payload)["notes"][0]["label"], "bank");
    EXPECT_EQ((*payload)["notes"][0]["id"], source.notes()[0].id.string());
    EXPECT_TRUE(Iso8601::parse((*payload)["exportedAt"].get<std::string>()));
    // The payload keeps the order in which it is written; sorted members would start with
    // exportedAt.
    EXPECT_TRUE(result.output.starts_with("{\"seedBase64\":\""));
}

// We import what an independent writer makes, in both versions, and refuse a mismatched pair.
TEST_F(ReferenceArchiveTest, ArchivesFromTheIndependentWriterImport)
{
    Bytes seedBytes(64);
    // A fixed seed makes the key pair the same in each run. The cast keeps the low eight bits: i =
    // 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < seedBytes.size(); ++i)
        seedBytes[i] = static_cast<std::uint8_t>(i * 7);
    auto pair = MlKem1024::generateKeyPair(seedBytes);
    ASSERT_TRUE(pair);
    std::string seed = Base64::encode(seedBytes);
    std::string publicKey = Base64::encode(pair->encapsulationKey.bytes());
    auto otherPair = MlKem1024::generateKeyPair();
    ASSERT_TRUE(otherPair);

    struct Case {
        const char* version;
        std::string publicKey;
        const char* iterations;
        bool imports;
    };
    // Versions 2 and 3 both import, and 100000 is the lower iteration limit. The last row has a
    // well-formed public key of the right length that does not belong to the seed, so only
    // comparing it with the seed's own key can expose it.
    const Case cases[] = {
        {"3", publicKey, "210000", true},
        {"2", publicKey, "210000", true},
        {"3", publicKey, "100000", true},
        {"3", Base64::encode(otherPair->encapsulationKey.bytes()), "100000", false},
    };
    for (const auto& c : cases) {
        auto path = directory.path() / "reference.hxvault";
        auto written = test::runProcess({"/usr/bin/python3", script().string(), "write", c.version, "pass phrase", seed,
                                         c.publicKey, path.string(), c.iterations});
        ASSERT_EQ(written.exitCode, 0);
        std::ifstream file(path, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

        auto target = makeVault();
        VaultState before = stateOf(target);
        auto result = target.importEncryptedVault(data, "pass phrase");
        EXPECT_EQ(result.has_value(), c.imports) << "version " << c.version;
        if (c.imports) {
            EXPECT_TRUE(target.notes().empty());
            EXPECT_EQ(target.shareablePublicKeyString(), "sorvanite-mlkem1024-pk1:" + publicKey);
        } else {
            EXPECT_TRUE(result.error().cryptoError());
            EXPECT_EQ(stateOf(target), before);
        }
    }
}

// Two million iterations import, while 2000001 are refused in the table of edited envelopes;
// together they fix the limit as inclusive. The long derivation makes this a slow test.
TEST_F(ReferenceArchiveTest, UpperIterationBoundIsAccepted)
{
    auto pair = MlKem1024::generateKeyPair();
    ASSERT_TRUE(pair);
    auto path = directory.path() / "slow.hxvault";
    auto written = test::runProcess({"/usr/bin/python3", script().string(), "write", "3", "p",
                                     Base64::encode(pair->seed.view()), Base64::encode(pair->encapsulationKey.bytes()),
                                     path.string(), "2000000"});
    ASSERT_EQ(written.exitCode, 0);
    std::ifstream file(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto target = makeVault();
    EXPECT_TRUE(target.importEncryptedVault(data, "p"));
}

// Payloads that decrypt but are not what an archive holds: each fails with its own error and
// leaves the vault as it was.
TEST_F(ReferenceArchiveTest, PayloadFailuresAfterDecryptionReportTheirErrors)
{
    auto pair = MlKem1024::generateKeyPair();
    auto smallerPair = MlKem768::generateKeyPair();
    ASSERT_TRUE(pair && smallerPair);
    std::string seed = Base64::encode(pair->seed.view());
    std::string publicKey = Base64::encode(pair->encapsulationKey.bytes());

    // These three lambdas make checkers for the table. Each captures its arguments by value, since
    // the checker is called after the factory's own parameters are gone.
    auto decoding = [](JsonDecodingError::Kind kind, std::string path) {
        return [kind, path](const VaultFailure& failure) {
            ASSERT_TRUE(failure.decodingError()) << failure.description();
            EXPECT_EQ(failure.decodingError()->kind(), kind) << failure.description();
            EXPECT_EQ(failure.decodingError()->path(), path);
        };
    };
    auto vault = [](HxVaultError::Case kind) {
        return [kind](const VaultFailure& failure) {
            ASSERT_TRUE(failure.vaultError()) << failure.description();
            EXPECT_EQ(failure.vaultError()->kind(), kind);
        };
    };
    auto crypto = [](CryptoError::Code code) {
        return [code](const VaultFailure& failure) {
            ASSERT_TRUE(failure.cryptoError()) << failure.description();
            EXPECT_EQ(failure.cryptoError()->code, code) << failure.description();
        };
    };
    nlohmann::json noteWithoutBox = nlohmann::json::array(
        {{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, {"label", "no box"}}});
    struct Case {
        const char* name;
        std::string payload;
        std::function<void(const VaultFailure&)> check;
    };
    // Each payload decrypts, and the fault shows only after that. The row without notes is built
    // by hand because payloadWith adds them. The 63-byte seed and the 1184-byte ML-KEM-768 key are
    // valid Base64 of the wrong length, 64 and 1568 bytes being required, so they fail as crypto
    // errors and not as Base64 errors.
    const Case cases[] = {
        {"payload not JSON", "not json", decoding(JsonDecodingError::Kind::syntax, "")},
        {"payload an array", "[]", decoding(JsonDecodingError::Kind::typeMismatch, "")},
        {"notes missing", nlohmann::json{{"seedBase64", seed}, {"publicKeyBase64", publicKey}}.dump(),
         decoding(JsonDecodingError::Kind::keyNotFound, "notes")},
        {"a note without its box", payloadWith(seed, publicKey, noteWithoutBox),
         decoding(JsonDecodingError::Kind::keyNotFound, "notes[0].sealedBox")},
        {"seed not Base64", payloadWith("not Base64!", publicKey), vault(HxVaultError::Case::invalidBase64)},
        {"public key not Base64", payloadWith(seed, publicKey + "\n"), vault(HxVaultError::Case::invalidBase64)},
        {"63-byte seed", payloadWith(Base64::encode(pair->seed.subview(0, 63)), publicKey),
         crypto(CryptoError::Code::invalidLength)},
        {"1184-byte public key", payloadWith(seed, Base64::encode(smallerPair->encapsulationKey.bytes())),
         crypto(CryptoError::Code::invalidLength)},
    };
    for (const auto& c : cases) {
        // Names the row in failures raised inside the checkers and importIntoFreshVault, which do
        // not know it.
        SCOPED_TRACE(c.name);
        auto result = importIntoFreshVault(sealedPayload(c.payload), kPassphrase);
        ASSERT_FALSE(result);
        c.check(result.error());
    }
}

TEST_F(ReferenceArchiveTest, SaltOfSixteenBytesIsAccepted)
{
    auto pair = MlKem1024::generateKeyPair();
    ASSERT_TRUE(pair);
    std::string publicKey = Base64::encode(pair->encapsulationKey.bytes());
    Bytes data = sealedPayload(payloadWith(Base64::encode(pair->seed.view()), publicKey), 16);
    // Makes sure the script really used the short salt; 16 bytes is the minimum, and 15 are
    // refused.
    EXPECT_EQ(Base64::decode(envelopeOf(data)["saltBase64"].get<std::string>())->size(), 16u);
    auto target = makeVault();
    auto result = target.importEncryptedVault(data, kPassphrase);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(target.shareablePublicKeyString(), "sorvanite-mlkem1024-pk1:" + publicKey);
}

// The decoded seed never reaches the heap's free list as it stands, whichever check fails after it
// was decoded, and not when the import succeeds either.
TEST_F(ReferenceArchiveTest, ImportNeverFreesTheSeedUncleansed)
{
    if (!test::FreedMemoryWatch::available)
        GTEST_SKIP() << "freed blocks can be watched only in the sanitizer build";
    Bytes seedBytes(64);
    // Spreads the values (A5, B8, 9F, ...) so that zeroed or repeated filler in a freed block
    // cannot match the seed.
    for (std::size_t i = 0; i < seedBytes.size(); ++i)
        seedBytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29));
    auto pair = MlKem1024::generateKeyPair(seedBytes);
    auto otherPair = MlKem1024::generateKeyPair();
    ASSERT_TRUE(pair && otherPair);
    std::string seed = Base64::encode(seedBytes);
    std::string publicKey = Base64::encode(pair->encapsulationKey.bytes());
    // 64 bytes encode to 88 characters. Replacing the last four leaves 84 good ones, so a decoder
    // can have 63 seed bytes in hand when it meets the '!'.
    std::string brokenSeed = seed.substr(0, seed.size() - 4) + "A!==";

    struct Case {
        const char* name;
        std::string payload;
        bool imports;
    };
    const Case cases[] = {
        {"public key not Base64", payloadWith(seed, "not Base64!"), false},
        {"public key too short", payloadWith(seed, Base64::encode(Bytes(1184, 1))), false},
        {"seed and key not a pair", payloadWith(seed, Base64::encode(otherPair->encapsulationKey.bytes())), false},
        {"seed's Base64 broken at its end", payloadWith(brokenSeed, publicKey), false},
        {"a good archive", payloadWith(seed, publicKey), true},
    };
    // The first 48 bytes: a seed decoded only up to a fault in its last characters counts too.
    test::FreedMemoryWatch watch(ByteView(seedBytes).first(48));
    {
        // A plain copy freed at the end of the block is meant to trip the watch. Without this
        // check, a watch that sees nothing would let the rows below pass.
        Bytes copy(seedBytes);
    }
    ASSERT_TRUE(watch.sawSecret()) << "the watch sees a block freed with the seed in it";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = sealedPayload(c.payload);
        auto target = makeVault();
        // Clears what the check above or the previous row left. It comes after the archive and the
        // vault are made, so that the blocks freed by the import are what counts.
        watch.reset();
        auto result = target.importEncryptedVault(data, kPassphrase);
        EXPECT_EQ(result.has_value(), c.imports);
        EXPECT_FALSE(watch.sawSecret()) << "a freed block still held the seed";
    }
}

} // namespace
} // namespace sorvanite
