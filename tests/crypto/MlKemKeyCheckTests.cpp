/*
 * Checks ML-KEM key generation, encapsulation, decapsulation and the key parsers with freshly
 * generated random keys, for both parameter sets. Most tests take a valid key or ciphertext,
 * change a small part of it and look at the outcome. Malformed keys must fail with invalidKey and
 * wrong sizes with invalidLength, whereas a tampered ciphertext of the right size must still
 * succeed and give a different secret. The offsets rely on the decapsulation key being laid out as
 * s, the encapsulation key, its 32-byte hash and the 32-byte z.
 */
#include "CryptoTestData.h"
#include "crypto/MlKem.h"
#include "crypto/SecureRandom.h"
#include "crypto/Sha3.h"
#include "crypto/Shake.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

template<typename Kem>
class MlKemKeyChecks : public testing::Test {};

using ParameterSets = testing::Types<MlKem768, MlKem1024>;
// Each TYPED_TEST below runs once per type in the list, with TypeParam naming the parameter set.
// The fixture holds no state, so the tests share nothing.
TYPED_TEST_SUITE(MlKemKeyChecks, ParameterSets);

// The tests that flip a random bit repeat this often, with a new key pair each round. As the
// position differs between runs, their failure messages print the bit.
constexpr int kRandomRounds = 16;

// Reads four random bytes as a little-endian number and takes the remainder, so bound must not be
// zero. The remainder favours small results very slightly unless bound divides 2^32, which doesn't
// matter for picking a bit to flip.
std::uint32_t randomBelow(std::uint32_t bound)
{
    auto bytes = SecureRandom::bytes(4);
    EXPECT_TRUE(bytes.has_value());
    // The top byte is widened to unsigned before the shift by 24, since as a promoted int a value
    // of 128 or more would reach the sign bit.
    return (std::uint32_t{(*bytes)[0]} | (*bytes)[1] << 8 | (*bytes)[2] << 16 | std::uint32_t{(*bytes)[3]} << 24)
        % bound;
}

template<typename Kem>
typename Kem::KeyPair freshKeyPair()
{
    auto pair = Kem::generateKeyPair();
    // The ASSERT macros of gtest return without a value and so don't compile in a function that
    // returns one. EXPECT is used here instead.
    EXPECT_TRUE(pair.has_value());
    return std::move(*pair);
}

TYPED_TEST(MlKemKeyChecks, RandomKeysRoundTripAndRegenerateFromTheirSeed)
{
    using Kem = TypeParam;
    auto pair = freshKeyPair<Kem>();
    EXPECT_EQ(pair.seed.size(), 64u);
    auto encapsulation = Kem::encapsulate(pair.encapsulationKey);
    ASSERT_TRUE(encapsulation.has_value());
    EXPECT_EQ(encapsulation->ciphertext.size(), Kem::ciphertextSize);
    auto secret = Kem::decapsulate(pair.decapsulationKey, encapsulation->ciphertext);
    ASSERT_TRUE(secret.has_value());
    EXPECT_TRUE(*secret == encapsulation->sharedSecret);

    // Key generation from a given seed must be deterministic, so the 64 bytes kept in the pair are
    // enough to rebuild both keys.
    auto regenerated = Kem::generateKeyPair(pair.seed);
    ASSERT_TRUE(regenerated.has_value());
    EXPECT_EQ(regenerated->encapsulationKey, pair.encapsulationKey);
    EXPECT_TRUE(regenerated->decapsulationKey.bytes() == pair.decapsulationKey.bytes());
    EXPECT_EQ(pair.decapsulationKey.encapsulationKey(), pair.encapsulationKey);

    auto other = freshKeyPair<Kem>();
    EXPECT_FALSE(other.encapsulationKey == pair.encapsulationKey);
    // Without a message argument encapsulate has to choose fresh randomness, so two calls for the
    // same key must give different ciphertexts.
    auto otherEncapsulation = Kem::encapsulate(pair.encapsulationKey);
    ASSERT_TRUE(otherEncapsulation.has_value());
    EXPECT_NE(otherEncapsulation->ciphertext, encapsulation->ciphertext);
}

// The libFuzzer-free check of the decapsulation-key parser: random keys whose stored H(ek) was
// corrupted at a random bit are refused.
TYPED_TEST(MlKemKeyChecks, DecapsulationKeysWithACorruptedHashAreRefused)
{
    using Kem = TypeParam;
    // The last 64 bytes are the hash followed by z. For ML-KEM-768 the key has 2400 bytes, so the
    // hash starts at 2336.
    constexpr std::size_t hashOffset = Kem::decapsulationKeySize - 64;
    for (int round = 0; round < kRandomRounds; ++round) {
        auto pair = freshKeyPair<Kem>();
        SecureBytes key = pair.decapsulationKey.bytes().copy();
        // The unchanged copy must parse first, which ties the refusal below to the flipped bit
        // alone.
        ASSERT_TRUE(Kem::DecapsulationKey::fromBytes(key).has_value());

        std::uint32_t bit = randomBelow(32 * 8);
        // The bit number splits into a byte and a mask: bit 77 is byte 9 with mask 1 << 5 = 0x20.
        // XOR with a nonzero mask always changes the byte.
        key[hashOffset + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        auto parsed = Kem::DecapsulationKey::fromBytes(key);
        ASSERT_FALSE(parsed.has_value()) << "bit " << bit;
        EXPECT_EQ(parsed.error().code, CryptoError::Code::invalidKey);
    }
}

TYPED_TEST(MlKemKeyChecks, DecapsulationKeysWithAChangedEncapsulationKeyAreRefused)
{
    using Kem = TypeParam;
    // For ML-KEM-768 this is 2400 - 64 - 1184 = 1152, which is also the length of s.
    constexpr std::size_t publicOffset = Kem::decapsulationKeySize - 64 - Kem::encapsulationKeySize;
    for (int round = 0; round < kRandomRounds; ++round) {
        auto pair = freshKeyPair<Kem>();
        SecureBytes key = pair.decapsulationKey.bytes().copy();
        std::uint32_t bit = randomBelow(Kem::encapsulationKeySize * 8);
        // The stored hash is left alone, so it no longer fits the embedded key. Many flips keep
        // all coefficients below q, and then only the hash comparison can notice the change.
        key[publicOffset + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        auto parsed = Kem::DecapsulationKey::fromBytes(key);
        ASSERT_FALSE(parsed.has_value()) << "bit " << bit;
        EXPECT_EQ(parsed.error().code, CryptoError::Code::invalidKey);
    }
}

// Keys whose hash matches but whose content is out of range: an embedded ek or an s with a
// coefficient of 0xFFF.
TYPED_TEST(MlKemKeyChecks, DecapsulationKeysWithOutOfRangeCoefficientsAreRefused)
{
    using Kem = TypeParam;
    constexpr std::size_t publicOffset = Kem::decapsulationKeySize - 64 - Kem::encapsulationKeySize;
    constexpr std::size_t hashOffset = Kem::decapsulationKeySize - 64;
    auto pair = freshKeyPair<Kem>();
    // Offset 0 is the first coefficient of s, and publicOffset is the first coefficient of the
    // embedded encapsulation key.
    for (std::size_t offset : {std::size_t{0}, publicOffset}) {
        SecureBytes key = pair.decapsulationKey.bytes().copy();
        // A coefficient takes its low 8 bits from the first byte and its high 4 bits from the low
        // nibble of the second. The OR sets that nibble and keeps the upper one, which belongs to
        // the next coefficient.
        key[offset] = 0xFF;
        key[offset + 1] |= 0x0F;
        // The hash is computed again after the change, so the refusal can't come from a hash
        // mismatch and must come from the range check. For offset 0 this writes back the same
        // hash.
        auto hash = Sha3::hash256(key.subview(publicOffset, Kem::encapsulationKeySize));
        std::ranges::copy(hash, key.begin() + hashOffset);
        auto parsed = Kem::DecapsulationKey::fromBytes(key);
        ASSERT_FALSE(parsed.has_value()) << "offset " << offset;
        EXPECT_EQ(parsed.error().code, CryptoError::Code::invalidKey);
    }
}

// A tampered ciphertext is not an error: it yields J(z || c), computed here independently
// from the z stored at the end of the key.
TYPED_TEST(MlKemKeyChecks, TamperedCiphertextsYieldTheImplicitRejectionSecret)
{
    using Kem = TypeParam;
    for (int round = 0; round < kRandomRounds; ++round) {
        auto pair = freshKeyPair<Kem>();
        auto encapsulation = Kem::encapsulate(pair.encapsulationKey);
        ASSERT_TRUE(encapsulation.has_value());
        Bytes tampered = encapsulation->ciphertext;
        std::uint32_t bit = randomBelow(Kem::ciphertextSize * 8);
        tampered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));

        auto secret = Kem::decapsulate(pair.decapsulationKey, tampered);
        ASSERT_TRUE(secret.has_value()) << "bit " << bit;
        // J is SHAKE256 with 32 bytes of output. z is absorbed before the ciphertext, and it must
        // be the tampered ciphertext that was passed to decapsulate, not the original.
        Shake256 j;
        j.absorb(pair.decapsulationKey.bytes().view().last(32));
        j.absorb(tampered);
        EXPECT_EQ(Bytes(secret->begin(), secret->end()), j.squeeze(32)) << "bit " << bit;
        EXPECT_FALSE(*secret == encapsulation->sharedSecret);
    }
}

TYPED_TEST(MlKemKeyChecks, WrongLengthsAreRefused)
{
    using Kem = TypeParam;
    auto pair = freshKeyPair<Kem>();
    // A generic lambda, because the calls below return results with different value types. It
    // tells a wrong length apart from other errors such as invalidKey.
    auto isInvalidLength = [](const auto& result) {
        return !result.has_value() && result.error().code == CryptoError::Code::invalidLength;
    };
    const Bytes& ek = pair.encapsulationKey.bytes();
    const SecureBytes& dk = pair.decapsulationKey.bytes();
    for (std::size_t size : {std::size_t{0}, Kem::encapsulationKeySize - 1, Kem::encapsulationKeySize + 1})
        EXPECT_TRUE(isInvalidLength(Kem::EncapsulationKey::fromBytes(test::patternBytes(size, 1)))) << size;
    EXPECT_TRUE(isInvalidLength(Kem::EncapsulationKey::fromBytes(ByteView(ek).first(ek.size() - 1))));
    EXPECT_TRUE(isInvalidLength(Kem::DecapsulationKey::fromBytes(dk.view().first(dk.size() - 1))));
    EXPECT_TRUE(isInvalidLength(Kem::DecapsulationKey::fromBytes(Bytes{})));
    // The sizes surround the required 64 bytes, and 32 is half a seed.
    for (std::size_t size : {std::size_t{0}, std::size_t{32}, std::size_t{63}, std::size_t{65}})
        EXPECT_TRUE(isInvalidLength(Kem::generateKeyPair(Bytes(size)))) << size;
    for (std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{33}})
        EXPECT_TRUE(isInvalidLength(Kem::encapsulate(pair.encapsulationKey, Bytes(size)))) << size;
    for (std::size_t size : {std::size_t{0}, Kem::ciphertextSize - 1, Kem::ciphertextSize + 1})
        EXPECT_TRUE(isInvalidLength(Kem::decapsulate(pair.decapsulationKey, Bytes(size)))) << size;
}

// The two sets differ in key length, 1184 against 1568 bytes for encapsulation keys and 2400
// against 3168 for decapsulation keys. gtest registers the typed tests under names with an index
// suffix, so this plain TEST forms a suite of its own.
TEST(MlKemKeyChecks, KeysOfOneParameterSetDoNotParseAsTheOther)
{
    auto pair768 = MlKem768::generateKeyPair();
    auto pair1024 = MlKem1024::generateKeyPair();
    ASSERT_TRUE(pair768.has_value() && pair1024.has_value());
    EXPECT_FALSE(MlKem1024::EncapsulationKey::fromBytes(pair768->encapsulationKey.bytes()).has_value());
    EXPECT_FALSE(MlKem768::EncapsulationKey::fromBytes(pair1024->encapsulationKey.bytes()).has_value());
    EXPECT_FALSE(MlKem1024::DecapsulationKey::fromBytes(pair768->decapsulationKey.bytes()).has_value());
    EXPECT_FALSE(MlKem768::DecapsulationKey::fromBytes(pair1024->decapsulationKey.bytes()).has_value());
}

} // namespace
} // namespace sorvanite
