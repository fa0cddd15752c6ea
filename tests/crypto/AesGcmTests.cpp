/*
 * Checks AES-256-GCM sealing and opening against published vectors, altered boxes, wrong sizes and
 * random nonces. A sealed box is one run of bytes: a 12-byte nonce, the ciphertext, then a 16-byte
 * tag, so opening needs just the box, the key and the associated data. The vector table feeds both
 * the round trip and the tampering test, which rebuilds a box from the hexadecimal fields.
 * Failures come back as a CryptoError code, and the tests pin which code belongs to which kind of
 * bad input.
 */
#include "CryptoTestData.h"
#include "base/Hex.h"
#include "crypto/AesGcm.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::hexBytes;

// The fields after the name are hexadecimal text, in lowercase because results are compared with
// them as strings from Hex::encode.
struct GcmVector {
    const char* name;
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* associatedData;
    const char* ciphertext;
    const char* tag;
};

// The AES-256 cases of the published GCM test vectors (McGrew and Viega, cases 13 to 16).
const GcmVector kVectors[] = {
    {"case 13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case 14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case 15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
     "b16aedf5aa0de657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
     "c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"case 16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
     "b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
     "c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(AesGcm, PublishedVectorsSealAndOpen)
{
    for (const auto& vector : kVectors) {
        SCOPED_TRACE(vector.name);
        Bytes key = hexBytes(vector.key);
        Bytes associatedData = hexBytes(vector.associatedData);
        auto sealed = AesGcm::sealWithNonce(key, hexBytes(vector.nonce), hexBytes(vector.plaintext), associatedData);
        ASSERT_TRUE(sealed.has_value()) << sealed.error().message;
        // Comparing the whole box fixes its layout as well as its contents. Case 14 gives 12 + 16
        // + 16 = 44 bytes, or 88 hexadecimal digits.
        EXPECT_EQ(Hex::encode(*sealed), std::string(vector.nonce) + vector.ciphertext + vector.tag);

        auto opened = AesGcm::open(key, *sealed, associatedData);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        EXPECT_EQ(Hex::encode(*opened), vector.plaintext);
    }
}

TEST(AesGcm, EveryChangeIsRefusedAsAnAuthenticationFailure)
{
    // Index 3 is case 16, the one vector with associated data, which the tests below need; keep it
    // in that place.
    const GcmVector& vector = kVectors[3];
    Bytes key = hexBytes(vector.key);
    Bytes associatedData = hexBytes(vector.associatedData);
    Bytes sealed = hexBytes(std::string(vector.nonce) + vector.ciphertext + vector.tag);

    struct Tamper {
        const char* what;
        std::size_t byte; // flipped in the sealed box
    };
    // The box has 12 + 60 + 16 = 88 bytes, so the offsets 0, 11, 12, 71, 72 and 87 are the first
    // and last byte of each part.
    const Tamper tampers[] = {
        {"nonce", 0}, {"nonce end", 11}, {"ciphertext", 12}, {"ciphertext end", sealed.size() - 17},
        {"tag", sealed.size() - 16}, {"tag end", sealed.size() - 1},
    };
    for (const auto& tamper : tampers) {
        SCOPED_TRACE(tamper.what);
        Bytes changed = sealed;
        changed[tamper.byte] ^= 0x01;
        auto opened = AesGcm::open(key, changed, associatedData);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().code, CryptoError::Code::authenticationFailed);
    }

    Bytes otherKey = key;
    otherKey[31] ^= 0x80;
    // GCM pads associated data with zeros to whole 16-byte blocks, so 20 bytes and the same 20
    // plus a zero pad to the same 32. The length that GCM also authenticates is what tells them
    // apart.
    Bytes otherData = associatedData;
    otherData.push_back(0);
    // 87 bytes are still enough for a nonce and a tag, so this fails in the tag check and not as
    // short input.
    Bytes truncatedTag(sealed.begin(), sealed.end() - 1);
    std::array<CryptoResult<SecureBytes>, 4> results = {
        AesGcm::open(otherKey, sealed, associatedData), AesGcm::open(key, sealed, otherData),
        AesGcm::open(key, sealed, {}), AesGcm::open(key, truncatedTag, associatedData)};
    for (const auto& opened : results) {
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().code, CryptoError::Code::authenticationFailed);
    }
}

TEST(AesGcm, ShortInputAndWrongSizesAreRefusedCleanly)
{
    Bytes key(32, 7);
    // Nonce and tag alone take 12 + 16 = 28 bytes, so 27 is the longest input that is too short.
    // Case 13 shows that 28 bytes open to an empty message.
    for (std::size_t size : {0, 1, 12, 27}) {
        auto opened = AesGcm::open(key, Bytes(size));
        ASSERT_FALSE(opened.has_value()) << size;
        EXPECT_EQ(opened.error().code, CryptoError::Code::inputTooShort) << size;
    }
    EXPECT_EQ(AesGcm::seal(Bytes(16), asBytes("x")).error().code, CryptoError::Code::invalidLength);
    // The 40-byte box is long enough, which leaves the 31-byte key as the reason for the refusal.
    EXPECT_EQ(AesGcm::open(Bytes(31), Bytes(40)).error().code, CryptoError::Code::invalidLength);
    EXPECT_EQ(AesGcm::sealWithNonce(key, Bytes(16), asBytes("x")).error().code, CryptoError::Code::invalidLength);
}

TEST(AesGcm, RandomNoncesSealTheSameMessageDifferently)
{
    Bytes key = test::patternBytes(32, 5);
    Bytes message = test::patternBytes(1000, 6);
    auto first = AesGcm::seal(key, message, asBytes("header"));
    auto second = AesGcm::seal(key, message, asBytes("header"));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->size(), message.size() + AesGcm::overhead);
    // Both calls get equal arguments, so the difference must come from the nonce that seal picks
    // itself, read here from the first 12 bytes.
    EXPECT_NE(Bytes(first->begin(), first->begin() + 12), Bytes(second->begin(), second->begin() + 12));
    for (const auto& sealed : {*first, *second}) {
        auto opened = AesGcm::open(key, sealed, asBytes("header"));
        ASSERT_TRUE(opened.has_value());
        EXPECT_TRUE(opened->equals(message));
    }
}

} // namespace
} // namespace sorvanite
