#include "CodePaths.h"
#include "CryptoTestData.h"
#include "crypto/MlKem.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

template<typename Kem>
class MlKemCodePaths : public testing::Test {};

using ParameterSets = testing::Types<MlKem768, MlKem1024>;
TYPED_TEST_SUITE(MlKemCodePaths, ParameterSets);

constexpr std::uint8_t kSeeds = 64;

// Everything one seed and one message lead to: both keys, the ciphertext, the shared secret,
// what decapsulation gives for the ciphertext and for a corrupted one, and the same from the keys
// parsed back from their bytes.
template<typename Kem>
std::vector<Bytes> transcript(std::uint8_t seed)
{
    auto pair = Kem::generateKeyPair(test::patternBytes(Kem::seedSize, seed));
    EXPECT_TRUE(pair.has_value());
    auto encapsulation = Kem::encapsulate(pair->encapsulationKey, test::patternBytes(Kem::messageSize, seed + 1));
    EXPECT_TRUE(encapsulation.has_value());
    auto secret = Kem::decapsulate(pair->decapsulationKey, encapsulation->ciphertext);
    Bytes corrupted = encapsulation->ciphertext;
    corrupted[seed % corrupted.size()] ^= 1;
    auto rejected = Kem::decapsulate(pair->decapsulationKey, corrupted);
    EXPECT_TRUE(secret.has_value() && rejected.has_value());
    EXPECT_TRUE(*secret == encapsulation->sharedSecret);

    // The same keys parsed from their bytes, as keys from outside are: encapsulation and both
    // decapsulations again with the parsed forms.
    auto parsedPublic = Kem::EncapsulationKey::fromBytes(pair->encapsulationKey.bytes());
    auto parsedSecret = Kem::DecapsulationKey::fromBytes(pair->decapsulationKey.bytes().view());
    EXPECT_TRUE(parsedPublic.has_value() && parsedSecret.has_value());
    auto reencapsulation = Kem::encapsulate(*parsedPublic, test::patternBytes(Kem::messageSize, seed + 1));
    auto parsedAccepted = Kem::decapsulate(*parsedSecret, encapsulation->ciphertext);
    auto parsedRejected = Kem::decapsulate(*parsedSecret, corrupted);
    EXPECT_TRUE(reencapsulation.has_value() && parsedAccepted.has_value() && parsedRejected.has_value());
    EXPECT_EQ(reencapsulation->ciphertext, encapsulation->ciphertext);
    EXPECT_TRUE(*parsedAccepted == *secret);
    EXPECT_TRUE(*parsedRejected == *rejected);

    auto bytesOf = [](const SecureBytes& secure) { return Bytes(secure.begin(), secure.end()); };
    return {pair->encapsulationKey.bytes(), bytesOf(pair->decapsulationKey.bytes()), encapsulation->ciphertext,
            bytesOf(encapsulation->sharedSecret), bytesOf(*secret), bytesOf(*rejected),
            reencapsulation->ciphertext, bytesOf(*parsedAccepted), bytesOf(*parsedRejected)};
}

TYPED_TEST(MlKemCodePaths, PortableAndAvx2AgreeByteForByteOnManySeeds)
{
    for (std::uint8_t seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(int(seed));
        test::expectSameOnEveryPath([&] { return transcript<TypeParam>(seed); });
    }
}

} // namespace
} // namespace sorvanite
