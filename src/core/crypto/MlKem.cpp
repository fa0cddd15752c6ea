/*
 * Builds the ML-KEM key encapsulation mechanism on the K-PKE encryption scheme, with hashes that
 * tie each shared secret to its message and public key. Key generation expands a 64-byte seed into
 * both keys and their ready-to-use material. Encapsulation derives the secret and the encryption
 * randomness from one hash, which makes encryption repeatable. Decapsulation uses that to encrypt
 * the recovered message again and compare ciphertexts, and a mismatch yields a pseudorandom secret
 * instead of an error.
 */
#include "crypto/MlKem.h"

#include "crypto/ConstantTime.h"
#include "crypto/Secret.h"
#include "crypto/SecureRandom.h"
#include "crypto/Sha3.h"
#include "crypto/Shake.h"
#include "crypto/mlkem/KPke.h"
#include "crypto/mlkem/PublicKeyMaterial.h"
#include "crypto/mlkem/SecretKeyMaterial.h"

#include <algorithm>
#include <array>

namespace sorvanite {

template<typename Parameters>
auto MlKem<Parameters>::generateKeyPair() -> CryptoResult<KeyPair>
{
    auto seed = SecureRandom::secureBytes(seedSize);
    if (!seed)
        return std::unexpected(std::move(seed.error()));
    // The random overload only draws the seed, so both overloads share one derivation.
    return generateKeyPair(seed->view());
}

template<typename Parameters>
auto MlKem<Parameters>::generateKeyPair(ByteView seed) -> CryptoResult<KeyPair>
{
    if (seed.size() != seedSize)
        return cryptoFailure(CryptoError::Code::invalidLength, "ML-KEM seed must be 64 bytes");
    constexpr std::size_t secretSize = Parameters::encodedPolynomialSize * Parameters::k;
    // The first half of the seed generates the K-PKE key pair; the second is kept as the secret
    // input for rejected ciphertexts.
    ByteView d = seed.first(32);
    ByteView z = seed.last(32);

    auto publicMaterial = std::make_shared<mlkem::PublicKeyMaterial<Parameters>>();
    auto secretMaterial = std::make_unique<mlkem::SecretKeyMaterial<Parameters>>();
    Bytes encapsulationKey(encapsulationKeySize);
    SecureBytes decapsulationKey(decapsulationKeySize);
    // Fills four outputs at once: the working material of both keys, the encoded public key, and
    // the K-PKE secret key at the front of the decapsulation key.
    mlkem::KPke<Parameters>::generate(d, *publicMaterial, secretMaterial->s, encapsulationKey,
                                      decapsulationKey.span().first(secretSize));
    // Has to follow generate, which writes the encoded key hashed here. Keeping the hash with the
    // material spares encapsulate and decapsulate from computing it again.
    publicMaterial->hash = Sha3::hash256(encapsulationKey);
    std::ranges::copy(z, secretMaterial->z.begin());

    // dk = dk_PKE || ek || H(ek) || z
    auto out = decapsulationKey.begin() + secretSize;
    out = std::ranges::copy(encapsulationKey, out).out;
    out = std::ranges::copy(publicMaterial->hash, out).out;
    std::ranges::copy(z, out);

    // The encoded key may be moved away only now that it has been hashed and copied into the
    // decapsulation key.
    EncapsulationKey publicKey(std::move(encapsulationKey), std::move(publicMaterial));
    // Takes publicKey before the next line moves it, since decapsulation needs the public material
    // to encrypt again.
    DecapsulationKey secretKey(std::move(decapsulationKey), publicKey, std::move(secretMaterial));
    return KeyPair{std::move(publicKey), std::move(secretKey), SecureBytes(seed)};
}

template<typename Parameters>
auto MlKem<Parameters>::encapsulate(const EncapsulationKey& key) -> CryptoResult<MlKemEncapsulation>
{
    // The message determines the shared secret, so it is held in a Secret like the derived values.
    Secret<std::array<std::uint8_t, messageSize>> message;
    if (auto filled = SecureRandom::fill(message.get()); !filled)
        return std::unexpected(std::move(filled.error()));
    return encapsulate(key, message.get());
}

template<typename Parameters>
auto MlKem<Parameters>::encapsulate(const EncapsulationKey& key, ByteView message)
    -> CryptoResult<MlKemEncapsulation>
{
    if (message.size() != messageSize)
        return cryptoFailure(CryptoError::Code::invalidLength, "ML-KEM message must be 32 bytes");
    const auto& material = *key.m_material;

    // (K, r) = G(m || H(ek))
    Secret<Sha3::Digest512> secretAndRandomness;
    // Including the key's hash makes the result depend on the recipient's key as well as on the
    // message. The 64-byte digest splits into 32 bytes of shared secret and 32 of randomness.
    Sha3::hash512({message, material.hash}, secretAndRandomness.get());
    ByteView sharedSecret = ByteView(secretAndRandomness.get()).first(sharedSecretSize);
    ByteView randomness = ByteView(secretAndRandomness.get()).last(32);

    MlKemEncapsulation result{Bytes(ciphertextSize), SecureBytes(sharedSecret)};
    mlkem::KPke<Parameters>::encrypt(material, message, randomness, result.ciphertext);
    return result;
}

template<typename Parameters>
auto MlKem<Parameters>::decapsulate(const DecapsulationKey& key, ByteView ciphertext) -> CryptoResult<SecureBytes>
{
    // A wrong length is public and may be reported; a ciphertext of the right length that fails
    // the later comparison is not.
    if (ciphertext.size() != ciphertextSize)
        return cryptoFailure(CryptoError::Code::invalidLength, "ML-KEM ciphertext has the wrong length");
    const auto& secret = *key.m_material;
    const auto& material = *key.m_encapsulationKey.m_material;

    Secret<std::array<std::uint8_t, messageSize>> message;
    mlkem::KPke<Parameters>::decrypt(secret.s, ciphertext, message.get());

    // (K', r') = G(m' || h); the stored h was checked against ek when the key was parsed.
    Secret<Sha3::Digest512> secretAndRandomness;
    Sha3::hash512({message.get(), material.hash}, secretAndRandomness.get());
    ByteView candidate = ByteView(secretAndRandomness.get()).first(sharedSecretSize);
    ByteView randomness = ByteView(secretAndRandomness.get()).last(32);

    // K-bar = J(z || c)
    Secret<std::array<std::uint8_t, sharedSecretSize>> rejection;
    // Computed for every ciphertext, valid or not, so that nothing branches on the outcome. The
    // same bad ciphertext gives the same secret each time, as it depends only on z and the
    // ciphertext.
    Shake256 j;
    j.absorb(secret.z);
    j.absorb(ciphertext);
    j.squeeze(rejection.get());

    // Held as a secret because, for a manipulated ciphertext, it depends on the message that was
    // decrypted.
    Secret<std::array<std::uint8_t, ciphertextSize>> reencrypted;
    mlkem::KPke<Parameters>::encrypt(material, message.get(), randomness, reencrypted.get());

    SecureBytes sharedSecret(sharedSecretSize);
    std::uint8_t same = ConstantTime::equalMask(ciphertext, reencrypted.get());
    // The mask 0xFF picks the candidate and 0x00 the rejection secret, so callers get a successful
    // result either way and notice a mismatch only when the secrets disagree.
    ConstantTime::select(sharedSecret.span(), same, candidate, rejection.get());
    return sharedSecret;
}

// The member templates are defined in this source file, so each parameter set in use has to be
// instantiated here.
template class MlKem<MlKem768Parameters>;
template class MlKem<MlKem1024Parameters>;

} // namespace sorvanite
