/*
 * Compares ML-KEM results with known answers from a JSON file. Valid vectors are run on each code
 * path through key generation, encapsulation and decapsulation, then once more with keys parsed
 * from their stored bytes. A second list holds encapsulation keys that the parser must refuse.
 * Both tests choose the parameter set by the name in the vector and count what they processed.
 */
#include "CodePaths.h"
#include "CryptoTestData.h"
#include "base/Hex.h"
#include "crypto/MlKem.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::hexBytes;

// The file is loaded on the first call and kept in a static, so both tests and the repeated runs
// per code path read the same object.
const nlohmann::json& vectors()
{
    static const nlohmann::json json = test::loadTestJson("mlkem/mlkem-vectors.json");
    return json;
}

// Every vector: KeyGen_internal from d || z gives pk and the expanded sk; Encaps_internal with m
// gives ct and ss; decapsulation gives ss back, and ss_bad for ct_bad (implicit rejection).
template<typename Kem>
void checkVector(const nlohmann::json& vector)
{
    SCOPED_TRACE(vector["param"].get<std::string>() + " " + vector["label"].get<std::string>());
    // The seed and the message m are passed in explicitly, which makes both operations
    // deterministic and their output comparable as hex text.
    auto pair = Kem::generateKeyPair(hexBytes(vector["seed"].get<std::string>()));
    ASSERT_TRUE(pair.has_value()) << pair.error().message;
    EXPECT_EQ(Hex::encode(pair->encapsulationKey.bytes()), vector["pk"].get<std::string>());
    EXPECT_EQ(Hex::encode(pair->decapsulationKey.bytes()), vector["sk"].get<std::string>());
    EXPECT_EQ(Hex::encode(pair->seed), vector["seed"].get<std::string>());

    auto encapsulation = Kem::encapsulate(pair->encapsulationKey, hexBytes(vector["m"].get<std::string>()));
    ASSERT_TRUE(encapsulation.has_value()) << encapsulation.error().message;
    EXPECT_EQ(Hex::encode(encapsulation->ciphertext), vector["ct"].get<std::string>());
    EXPECT_EQ(Hex::encode(encapsulation->sharedSecret), vector["ss"].get<std::string>());

    // Decapsulation with keys that come from outside, through the parsers.
    auto decapsulationKey = Kem::DecapsulationKey::fromBytes(hexBytes(vector["sk"].get<std::string>()));
    ASSERT_TRUE(decapsulationKey.has_value()) << decapsulationKey.error().message;
    auto secret = Kem::decapsulate(*decapsulationKey, hexBytes(vector["ct"].get<std::string>()));
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(Hex::encode(*secret), vector["ss"].get<std::string>());
    // The altered ciphertext must not produce an error. has_value is required first, and the
    // secret is then compared with the rejection value.
    auto rejected = Kem::decapsulate(*decapsulationKey, hexBytes(vector["ct_bad"].get<std::string>()));
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(Hex::encode(*rejected), vector["ss_bad"].get<std::string>());

    // The parsed public key with the same m must give the same ciphertext and secret as the
    // generated key did above.
    auto encapsulationKey = Kem::EncapsulationKey::fromBytes(hexBytes(vector["pk"].get<std::string>()));
    ASSERT_TRUE(encapsulationKey.has_value()) << encapsulationKey.error().message;
    auto again = Kem::encapsulate(*encapsulationKey, hexBytes(vector["m"].get<std::string>()));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(Hex::encode(again->ciphertext), vector["ct"].get<std::string>());
    EXPECT_EQ(Hex::encode(again->sharedSecret), vector["ss"].get<std::string>());
}

TEST(MlKemVectors, EveryVectorMatchesByteForByteOnEveryCodePath)
{
    test::forEachCodePath([] {
        // The counter lives inside the lambda, so it starts from zero on each code path.
        std::size_t checked = 0;
        for (const auto& vector : vectors()["vectors"]) {
            auto parameterSet = vector["param"].get<std::string>();
            if (parameterSet == "ML-KEM-768")
                checkVector<MlKem768>(vector);
            else if (parameterSet == "ML-KEM-1024")
                checkVector<MlKem1024>(vector);
            else
                ADD_FAILURE() << "unknown parameter set " << parameterSet;
            ++checked;
        }
        // Without this count an empty or shortened list would let the loop pass unnoticed.
        EXPECT_EQ(checked, 8u);
    });
}

// Expects invalidKey and not merely a failure, so a key refused for its length, which has its own
// error code, would not satisfy the test. The ASSERT returns before error() is read from a result
// that holds a key.
template<typename Kem>
void expectRefused(const Bytes& key)
{
    auto parsed = Kem::EncapsulationKey::fromBytes(key);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().code, CryptoError::Code::invalidKey);
}

TEST(MlKemVectors, EveryInvalidEncapsulationKeyIsRefused)
{
    std::size_t checked = 0;
    for (const auto& vector : vectors()["invalid_pk"]) {
        auto parameterSet = vector["param"].get<std::string>();
        Bytes key = hexBytes(vector["pk"].get<std::string>());
        // The trace names the parameter set in failures reported from inside expectRefused, which
        // doesn't print it itself.
        SCOPED_TRACE(parameterSet);
        if (parameterSet == "ML-KEM-768")
            expectRefused<MlKem768>(key);
        else if (parameterSet == "ML-KEM-1024")
            expectRefused<MlKem1024>(key);
        else
            ADD_FAILURE() << "unknown parameter set " << parameterSet;
        ++checked;
    }
    // As above, the fixed count makes sure that the list was really read.
    EXPECT_EQ(checked, 2u);
}

} // namespace
} // namespace sorvanite
