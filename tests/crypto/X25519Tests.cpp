/*
 * Checks X25519 key agreement against the published vectors of RFC 7748 and against itself. Keys
 * go in as raw bytes decoded from hex, and results are compared as hex. Generated pairs have no
 * known answer, so there the two sides are compared with each other. The last tests pin the error
 * codes for peer keys that give a degenerate secret and for keys of the wrong length.
 */
#include "CryptoTestData.h"
#include "base/Hex.h"
#include "crypto/X25519.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::hexBytes;

// RFC 7748 section 6.1.
constexpr const char* kAlicePrivate = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
constexpr const char* kAlicePublic = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
constexpr const char* kBobPrivate = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
constexpr const char* kBobPublic = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
constexpr const char* kShared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

TEST(X25519, Rfc7748KeyAgreement)
{
    struct Side {
        const char* privateKey;
        const char* publicKey;
        const char* peerPublicKey;
    };
    // Each side's public key is the other side's peer key, so one loop checks both derivations and
    // shows that both directions end in kShared.
    for (const Side& side : {Side{kAlicePrivate, kAlicePublic, kBobPublic}, Side{kBobPrivate, kBobPublic, kAlicePublic}}) {
        auto publicKey = X25519::publicKey(hexBytes(side.privateKey));
        ASSERT_TRUE(publicKey.has_value()) << publicKey.error().message;
        EXPECT_EQ(Hex::encode(*publicKey), side.publicKey);
        auto shared = X25519::sharedSecret(hexBytes(side.privateKey), hexBytes(side.peerPublicKey));
        ASSERT_TRUE(shared.has_value()) << shared.error().message;
        EXPECT_EQ(Hex::encode(*shared), kShared);
    }
}

TEST(X25519, Rfc7748ScalarMultiplication)
{
    // Section 5.2: the "scalar" is used as a private key, the "u-coordinate" as a peer key.
    struct Case {
        const char* scalar;
        const char* u;
        const char* result;
    };
    // These inputs are not in their final form. The first scalar starts with a5, whose low three
    // bits are not clear, so the function has to clamp it to a0 itself. The second coordinate ends
    // in 93, whose top bit is set and must be ignored. Without either step the results would
    // differ.
    const Case cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const auto& testCase : cases) {
        auto result = X25519::sharedSecret(hexBytes(testCase.scalar), hexBytes(testCase.u));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(Hex::encode(*result), testCase.result);
    }
}

TEST(X25519, GeneratedPairsAgree)
{
    auto alice = X25519::generateKeyPair();
    auto bob = X25519::generateKeyPair();
    ASSERT_TRUE(alice.has_value() && bob.has_value());
    EXPECT_EQ(alice->privateKey.size(), 32u);
    // Deriving the public key again from the private one shows that the two halves of a generated
    // pair belong together.
    EXPECT_EQ(X25519::publicKey(alice->privateKey).value(), alice->publicKey);
    EXPECT_NE(alice->publicKey, bob->publicKey);
    auto one = X25519::sharedSecret(alice->privateKey, bob->publicKey);
    auto other = X25519::sharedSecret(bob->privateKey, alice->publicKey);
    ASSERT_TRUE(one.has_value() && other.has_value());
    // The two secrets come from opposite halves of the pairs, so they match only if the agreement
    // works for fresh keys as well.
    EXPECT_TRUE(*one == *other);
}

TEST(X25519, SmallOrderPeerKeysAreRefused)
{
    // u = 0 and u = 1 lie in the small subgroup: every private key gives the all-zero secret.
    const char* smallOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
    };
    // Both keys have the right length, so the refusal must come from the result of the calculation
    // and carry degenerateResult, not invalidLength. Numbers are little-endian here, which is why
    // a leading 01 means u = 1.
    for (const char* peer : smallOrder) {
        auto shared = X25519::sharedSecret(hexBytes(kAlicePrivate), hexBytes(peer));
        ASSERT_FALSE(shared.has_value()) << peer;
        EXPECT_EQ(shared.error().code, CryptoError::Code::degenerateResult) << peer;
    }
}

TEST(X25519, WrongLengthsAreRefused)
{
    // One byte short here, one byte too long in the next call. In the two calls of sharedSecret
    // the other key is valid, so the error can only come from the key with the wrong length.
    EXPECT_EQ(X25519::publicKey(Bytes(31)).error().code, CryptoError::Code::invalidLength);
    EXPECT_EQ(X25519::sharedSecret(Bytes(33, 1), hexBytes(kBobPublic)).error().code, CryptoError::Code::invalidLength);
    EXPECT_EQ(X25519::sharedSecret(hexBytes(kAlicePrivate), Bytes(31, 9)).error().code,
              CryptoError::Code::invalidLength);
}

} // namespace
} // namespace sorvanite
