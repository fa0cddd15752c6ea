/*
 * Plays both ends of the hybrid X25519 and ML-KEM-768 key exchange with recorded private inputs
 * and compares each message and secret with the vectors. The client share goes to the server code,
 * whose reply goes back to the client, and each side splits what it receives by fixed sizes. The
 * client's decapsulation key and X25519 private key must stay available until the reply is
 * processed.
 */
#include "CryptoTestData.h"
#include "base/Hex.h"
#include "crypto/MlKem.h"
#include "crypto/X25519.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::hexBytes;

Bytes concatenate(ByteView first, ByteView second)
{
    Bytes joined(first.begin(), first.end());
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

// The X25519MLKEM768 key shares of TLS, built from our pieces: client share = ML-KEM-768 ek ||
// X25519 public key, server share = ciphertext || X25519 public key, secret = ML-KEM secret ||
// X25519 secret. Both sides must reach the recorded 64-byte secret.
TEST(HybridKeyShare, X25519MlKem768SharesAndSecretsMatchTheVectors)
{
    auto vectors = test::loadTestJson("mlkem/mlkem-vectors.json")["x25519mlkem768"];
    // Without this count an empty list would skip the loop and the test would pass with nothing
    // checked.
    ASSERT_EQ(vectors.size(), 2u);
    for (const auto& vector : vectors) {
        Bytes clientPrivate = hexBytes(vector["client_x25519_priv"].get<std::string>());
        Bytes serverPrivate = hexBytes(vector["server_x25519_priv"].get<std::string>());

        // Client.
        auto kemPair = MlKem768::generateKeyPair(hexBytes(vector["mlkem_seed"].get<std::string>()));
        ASSERT_TRUE(kemPair.has_value());
        auto clientPublic = X25519::publicKey(clientPrivate);
        ASSERT_TRUE(clientPublic.has_value());
        Bytes clientShare = concatenate(kemPair->encapsulationKey.bytes(), *clientPublic);
        // 1184 bytes of encapsulation key and 32 of X25519 public key make 1216, which is why the
        // server takes first(1184) and last(32).
        ASSERT_EQ(clientShare.size(), 1216u);
        EXPECT_EQ(Hex::encode(clientShare), vector["client_share"].get<std::string>());

        // Server, from the client share alone.
        ByteView received(clientShare);
        auto encapsulationKey = MlKem768::EncapsulationKey::fromBytes(received.first(1184));
        ASSERT_TRUE(encapsulationKey.has_value());
        // Encapsulation normally draws random input; passing the recorded value makes the
        // ciphertext and the secret repeatable.
        auto encapsulation = MlKem768::encapsulate(*encapsulationKey, hexBytes(vector["server_mlkem_m"].get<std::string>()));
        ASSERT_TRUE(encapsulation.has_value());
        auto serverPublic = X25519::publicKey(serverPrivate);
        ASSERT_TRUE(serverPublic.has_value());
        Bytes serverShare = concatenate(encapsulation->ciphertext, *serverPublic);
        // 1088 bytes of ciphertext plus 32 of public key; the client splits the reply at the same
        // point.
        ASSERT_EQ(serverShare.size(), 1120u);
        EXPECT_EQ(Hex::encode(serverShare), vector["server_share"].get<std::string>());
        auto serverClassical = X25519::sharedSecret(serverPrivate, received.last(32));
        ASSERT_TRUE(serverClassical.has_value());
        SecureBytes serverSecret = encapsulation->sharedSecret.copy();
        serverSecret.append(*serverClassical);

        // Client again, from the server share.
        ByteView reply(serverShare);
        auto kemSecret = MlKem768::decapsulate(kemPair->decapsulationKey, reply.first(1088));
        ASSERT_TRUE(kemSecret.has_value());
        auto clientClassical = X25519::sharedSecret(clientPrivate, reply.last(32));
        ASSERT_TRUE(clientClassical.has_value());
        SecureBytes clientSecret = std::move(*kemSecret);
        clientSecret.append(*clientClassical);

        EXPECT_EQ(clientSecret.size(), 64u);
        EXPECT_EQ(Hex::encode(clientSecret), vector["shared_secret"].get<std::string>());
        EXPECT_EQ(Hex::encode(serverSecret), vector["shared_secret"].get<std::string>());
    }
}

} // namespace
} // namespace sorvanite
