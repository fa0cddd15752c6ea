/*
 * Exercises sealing and opening of boxes, their JSON form and the text form of public keys, on
 * vaults made by makeVault. A box carries an algorithm name, an encapsulated key, a ciphertext and
 * a date; the tests seal one, alter a member or its JSON, and expect the plaintext or one
 * particular kind of error. Sealing and opening return failures as values holding a vault, crypto
 * or decoding error, while the fromJson functions throw JsonDecodingError. No state is shared
 * between tests, since each makes its own vaults.
 */
#include "base/Base64.h"
#include "vault/EncryptedBookmark.h"
#include "vault/HxSessionVault.h"
#include "vault/MakeVault.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::makeVault;

std::string text(const SecureBytes& bytes) { return std::string(asText(bytes.view())); }

TEST(HxSealedBox, SealsFreshlyEachTimeAndOpens)
{
    auto vault = makeVault();
    auto first = vault.seal(asBytes("attack at dawn"));
    auto second = vault.seal(asBytes("attack at dawn"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->algorithm, "ML-KEM-1024 + HKDF-SHA512 + AES-256-GCM");
    EXPECT_NE(first->encapsulatedKeyBase64, second->encapsulatedKeyBase64);
    EXPECT_NE(first->ciphertextBase64, second->ciphertextBase64);
    // 1568 bytes is the size of an ML-KEM-1024 ciphertext, which is also the size of its public
    // key. The sum on the next line is the 12-byte nonce, the 14 bytes of text and the 16-byte
    // tag, 42 in all.
    EXPECT_EQ(Base64::decode(first->encapsulatedKeyBase64)->size(), 1568u);
    EXPECT_EQ(Base64::decode(first->ciphertextBase64)->size(), 12u + 14u + 16u);
    EXPECT_EQ(text(*vault.open(*first)), "attack at dawn");
    EXPECT_EQ(text(*vault.open(*second)), "attack at dawn");
}

TEST(HxSealedBox, EmptyPlaintextIsNonceAndTagOnly)
{
    auto vault = makeVault();
    auto box = vault.seal({});
    ASSERT_TRUE(box);
    // With no plaintext only the 12-byte nonce and the 16-byte tag remain, so 28 bytes is the
    // shortest ciphertext a box can hold.
    EXPECT_EQ(Base64::decode(box->ciphertextBase64)->size(), 28u);
    auto opened = vault.open(*box);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
}

TEST(HxSealedBox, RefusesOtherAlgorithmsBeforeLookingAtTheContent)
{
    auto vault = makeVault();
    auto box = *vault.seal(asBytes("x"));
    // Two faults at once settle the order of checks: the error names the algorithm, so the name is
    // compared before the encapsulated key is decoded. The comparison is case-sensitive, since
    // only the case differs from the real name.
    box.algorithm = "ml-kem-1024 + hkdf-sha512 + aes-256-gcm";
    box.encapsulatedKeyBase64 = "not base64 at all";
    auto opened = vault.open(box);
    ASSERT_FALSE(opened);
    ASSERT_TRUE(opened.error().vaultError());
    EXPECT_EQ(opened.error().description(),
              "Invalid .hxvault format: Unsupported sealed box algorithm 'ml-kem-1024 + hkdf-sha512 + aes-256-gcm'");
}

TEST(HxSealedBox, DamagedBoxesFailWithTheRightError)
{
    auto vault = makeVault();
    auto other = makeVault();
    const auto good = *vault.seal(asBytes("secret"));

    struct Case {
        const char* name;
        std::function<void(HxSealedBox&)> damage;
        std::optional<HxVaultError::Case> vaultError; // else an error of the crypto layer
    };
    // The rows fail at different stages. A newline after eight characters leaves the groups of
    // four whole, and '-' belongs to the URL-safe alphabet, so both need a strict decoder. The
    // 1088-byte key and the 20-byte ciphertext are valid Base64 of the wrong length: 1568 bytes
    // are needed for the key, and nonce plus tag alone take 28.
    const Case cases[] = {
        {"line break in ciphertext",
         [](HxSealedBox& b) { b.ciphertextBase64.insert(8, "\n"); }, HxVaultError::Case::invalidBase64},
        {"URL-safe encapsulated key",
         [](HxSealedBox& b) { b.encapsulatedKeyBase64[0] = '-'; }, HxVaultError::Case::invalidBase64},
        {"flipped ciphertext byte",
         [](HxSealedBox& b) {
             auto bytes = *Base64::decode(b.ciphertextBase64);
             // Bytes 0 to 11 are the nonce, so byte 14 is the third of the six encrypted ones. The
             // Base64 stays valid and the tag check has to catch the change.
             bytes[14] ^= 1;
             b.ciphertextBase64 = Base64::encode(bytes);
         },
         std::nullopt},
        {"short encapsulated key",
         [](HxSealedBox& b) { b.encapsulatedKeyBase64 = Base64::encode(Bytes(1088, 7)); }, std::nullopt},
        {"combined form shorter than nonce and tag",
         [](HxSealedBox& b) { b.ciphertextBase64 = Base64::encode(Bytes(20, 1)); }, std::nullopt},
    };
    for (const auto& c : cases) {
        HxSealedBox box = good;
        c.damage(box);
        auto opened = vault.open(box);
        ASSERT_FALSE(opened) << c.name;
        if (c.vaultError) {
            ASSERT_TRUE(opened.error().vaultError()) << c.name;
            EXPECT_EQ(opened.error().vaultError()->kind(), *c.vaultError) << c.name;
        } else {
            EXPECT_TRUE(opened.error().cryptoError()) << c.name << ": " << opened.error().description();
        }
    }

    // Sealed to another key: decapsulation gives an unrelated secret, so the cipher refuses it.
    auto foreign = other.open(good);
    ASSERT_FALSE(foreign);
    ASSERT_TRUE(foreign.error().cryptoError());
    EXPECT_EQ(foreign.error().cryptoError()->code, CryptoError::Code::authenticationFailed);
}

TEST(HxSealedBox, JsonFormAndPeerMessages)
{
    auto alice = makeVault();
    auto bob = makeVault();
    auto box = HxSessionVault::sealForPeer(asBytes("hello bob \xE2\x9C\x93"), bob.shareablePublicKeyString());
    ASSERT_TRUE(box) << box.error().description();

    std::string json = box->prettyJson();
    // The members are in alphabetical order. find returns npos, the largest size_t, for an absent
    // key, so a missing left-hand member fails its comparison as well.
    EXPECT_LT(json.find("\"algorithm\""), json.find("\"ciphertextBase64\""));
    EXPECT_LT(json.find("\"ciphertextBase64\""), json.find("\"createdAt\""));
    EXPECT_LT(json.find("\"createdAt\""), json.find("\"encapsulatedKeyBase64\""));
    EXPECT_NE(json.find("\"createdAt\" : \"" + Iso8601::format(box->createdAt) + "\""), std::string::npos);

    auto opened = bob.openPeerMessage(json);
    ASSERT_TRUE(opened) << opened.error().description();
    EXPECT_EQ(text(*opened), "hello bob \xE2\x9C\x93");
    EXPECT_FALSE(alice.openPeerMessage(json));

    // Unknown members are ignored; missing or mistyped members fail to decode.
    auto withExtra = box->toJson();
    withExtra["note"] = "ignored";
    EXPECT_TRUE(bob.openPeerMessage(withExtra.dump()));
    auto withoutDate = box->toJson();
    withoutDate.erase("createdAt");
    auto missing = bob.openPeerMessage(withoutDate.dump());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().decodingError());
    auto numericDate = box->toJson();
    numericDate["createdAt"] = 1700000000;
    auto numeric = bob.openPeerMessage(numericDate.dump());
    ASSERT_FALSE(numeric);
    EXPECT_TRUE(numeric.error().decodingError());
    EXPECT_TRUE(bob.openPeerMessage("not json").error().decodingError());

    // The date keeps whole seconds only.
    auto decoded = HxSealedBox::decode(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->createdAt, std::chrono::floor<std::chrono::seconds>(box->createdAt));
}

// Decoding errors of boxes, notes and bookmarks name the member by its whole path, however deep
// it sits.
TEST(HxSealedBox, DecodingErrorsNameTheMemberByItsPath)
{
    auto vault = makeVault();
    auto box = *vault.seal(asBytes("x"));
    // Runs decode and turns a thrown JsonDecodingError into its kind and path. A call that returns
    // normally gives syntax and "(decoded)", a pair that no expectation below uses, so an
    // unexpected success shows up as a mismatch.
    auto failure = [](auto decode) -> std::pair<JsonDecodingError::Kind, std::string> {
        try {
            decode();
        } catch (const JsonDecodingError& error) {
            return {error.kind(), error.path()};
        }
        return {JsonDecodingError::Kind::syntax, "(decoded)"};
    };
    using Kind = JsonDecodingError::Kind;
    using Failure = std::pair<Kind, std::string>;

    auto boxJson = nlohmann::json::parse(box.toJson().dump());
    boxJson.erase("createdAt");
    EXPECT_EQ(failure([&] { HxSealedBox::fromJson(boxJson); }), Failure(Kind::keyNotFound, "createdAt"));
    EXPECT_EQ(failure([&] { HxSealedBox::fromJson(boxJson, "box"); }), Failure(Kind::keyNotFound, "box.createdAt"));

    auto noteJson = nlohmann::json::parse(HxVaultNote{Uuid::random(), "label", box}.toJson().dump());
    noteJson["sealedBox"]["algorithm"] = 5;
    EXPECT_EQ(failure([&] { HxVaultNote::fromJson(noteJson, "notes[1]"); }),
              Failure(Kind::typeMismatch, "notes[1].sealedBox.algorithm"));
    // The algorithm is still the number 5 from above, so this expects id to be reported ahead of
    // sealedBox; the check for the missing label relies on label coming before sealedBox too.
    noteJson["id"] = "not a UUID";
    EXPECT_EQ(failure([&] { HxVaultNote::fromJson(noteJson, "notes[1]"); }), Failure(Kind::dataCorrupted, "notes[1].id"));
    EXPECT_EQ(failure([&] { HxVaultNote::fromJson(noteJson); }), Failure(Kind::dataCorrupted, "id"));
    noteJson["id"] = Uuid::random().string();
    noteJson.erase("label");
    EXPECT_EQ(failure([&] { HxVaultNote::fromJson(noteJson); }), Failure(Kind::keyNotFound, "label"));

    auto bookmarkJson = nlohmann::json::parse(
        EncryptedBookmark(Uuid::random(), "title", "url", std::chrono::system_clock::now()).toJson().dump());
    auto withMember = [&](const char* key, nlohmann::json value) {
        auto edited = bookmarkJson;
        edited[key] = std::move(value);
        return edited;
    };
    EXPECT_EQ(failure([&] { EncryptedBookmark::fromJson(withMember("title", 1), "[3]"); }),
              Failure(Kind::typeMismatch, "[3].title"));
    // A null counts as an absent member, hence keyNotFound and not typeMismatch.
    EXPECT_EQ(failure([&] { EncryptedBookmark::fromJson(withMember("url", nullptr), "[3]"); }),
              Failure(Kind::keyNotFound, "[3].url"));
    EXPECT_EQ(failure([&] { EncryptedBookmark::fromJson(withMember("createdAt", "yesterday"), "[3]"); }),
              Failure(Kind::dataCorrupted, "[3].createdAt"));
    EXPECT_EQ(failure([&] { EncryptedBookmark::fromJson(withMember("id", "1234")); }), Failure(Kind::dataCorrupted, "id"));
}

TEST(HxSealedBox, PublicKeyTextAndFingerprint)
{
    auto vault = makeVault();
    std::string keyText = vault.shareablePublicKeyString();
    // The prefix takes 24 characters. 1568 bytes make 522 groups of three with two bytes over,
    // which is 523 groups of four characters, 2092 in all, with a single '=' at the end; 24 + 2092
    // = 2116.
    EXPECT_EQ(keyText.size(), 2116u);
    EXPECT_TRUE(keyText.starts_with("sorvanite-mlkem1024-pk1:"));
    EXPECT_TRUE(keyText.ends_with("=") && !keyText.ends_with("=="));
    EXPECT_EQ(HxSessionVault::publicKeyBytesCount, 1568u);

    std::string fingerprint = vault.publicKeyFingerprint();
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(vault.shortFingerprint(), fingerprint.substr(0, 16));

    // Pasted forms that parse: surrounding blank lines, wrapped Base64, bare Base64.
    std::string base64 = keyText.substr(24);
    std::string wrapped = "\n\n  sorvanite-mlkem1024-pk1:";
    // Lines of 64 characters end in turn with U+2028 plus a space (i = 0, 128, ...) and with CRLF
    // (i = 64, 192, ...), so both ASCII and Unicode line breaks have to be skipped inside the
    // Base64.
    for (std::size_t i = 0; i < base64.size(); i += 64)
        wrapped += base64.substr(i, 64) + (i % 128 ? "\r\n" : "\u2028 ");
    wrapped += "\n\t";
    for (const std::string& pasted : {keyText, wrapped, base64}) {
        auto box = HxSessionVault::sealForPeer(asBytes("ok"), pasted);
        ASSERT_TRUE(box) << box.error().description();
        EXPECT_EQ(text(*vault.open(*box)), "ok");
    }

    // Forms that do not.
    auto ml768 = MlKem768::generateKeyPair();
    ASSERT_TRUE(ml768);
    // The length is right, but each 12-bit coefficient reads as 4095, above the ML-KEM modulus
    // 3329, so the key is refused for its content.
    Bytes corrupt(1568, 0xFF);
    // The prefix is matched exactly and removed once: capitals or a second prefix leave characters
    // that are not Base64. Cutting the last character leaves 2091, not a multiple of four.
    // Whatever the cause, the caller gets the one error invalidRecipientPublicKey.
    const std::string refused[] = {
        "SORVANITE-MLKEM1024-PK1:" + base64,
        "sorvanite-mlkem1024-pk1:" + Base64::encode(ml768->encapsulationKey.bytes()),
        "sorvanite-mlkem1024-pk1:",
        "",
        "sorvanite-mlkem1024-pk1:" + base64.substr(0, base64.size() - 1),
        "sorvanite-mlkem1024-pk1:" + Base64::encode(corrupt),
        "sorvanite-mlkem1024-pk1:sorvanite-mlkem1024-pk1:" + base64,
    };
    for (const auto& pasted : refused) {
        auto box = HxSessionVault::sealForPeer(asBytes("x"), pasted);
        ASSERT_FALSE(box) << pasted.substr(0, 40);
        ASSERT_TRUE(box.error().vaultError());
        EXPECT_EQ(box.error().vaultError()->kind(), HxVaultError::Case::invalidRecipientPublicKey);
    }
}

} // namespace
} // namespace sorvanite
