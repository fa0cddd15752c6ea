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
// what decapsulation gives for the ciphertext and for a corrupted one.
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
    auto bytesOf = [](const SecureBytes& secure) { return Bytes(secure.begin(), secure.end()); };
    return {pair->encapsulationKey.bytes(), bytesOf(pair->decapsulationKey.bytes()), encapsulation->ciphertext,
            bytesOf(encapsulation->sharedSecret), bytesOf(*secret), bytesOf(*rejected)};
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
