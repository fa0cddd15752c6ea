/*
 * Turns the expanded encoding of a decapsulation key into a usable object, or refuses it. Length
 * comes first, then the embedded public key, its stored hash and last the secret polynomials, and
 * the private constructor is reached only when all of them pass. The public material expanded for
 * the hash check moves on into the embedded encapsulation key, so that work is done once.
 */
#include "crypto/MlKemDecapsulationKey.h"

#include "crypto/ConstantTime.h"
#include "crypto/mlkem/Encoding.h"
#include "crypto/mlkem/KPke.h"
#include "crypto/mlkem/PublicKeyMaterial.h"
#include "crypto/mlkem/SecretKeyMaterial.h"

#include <algorithm>

namespace sorvanite {

template<typename Parameters>
MlKemDecapsulationKey<Parameters>::MlKemDecapsulationKey(
    SecureBytes bytes, MlKemEncapsulationKey<Parameters> encapsulationKey,
    std::unique_ptr<mlkem::SecretKeyMaterial<Parameters>> material)
    : m_bytes(std::move(bytes))
    , m_encapsulationKey(std::move(encapsulationKey))
    , m_material(std::move(material))
{
}

// Defaulted here because the header only forward-declares SecretKeyMaterial, and unique_ptr needs
// the complete type to delete it.
template<typename Parameters>
MlKemDecapsulationKey<Parameters>::MlKemDecapsulationKey(MlKemDecapsulationKey&&) noexcept = default;

template<typename Parameters>
MlKemDecapsulationKey<Parameters>&
MlKemDecapsulationKey<Parameters>::operator=(MlKemDecapsulationKey&&) noexcept = default;

template<typename Parameters>
MlKemDecapsulationKey<Parameters>::~MlKemDecapsulationKey() = default;

template<typename Parameters>
CryptoResult<MlKemDecapsulationKey<Parameters>> MlKemDecapsulationKey<Parameters>::fromBytes(ByteView bytes)
{
    constexpr std::size_t secretSize = Parameters::encodedPolynomialSize * Parameters::k;
    constexpr std::size_t publicSize = Parameters::encapsulationKeySize;
    // The slices below rely on this exact length. For k = 3 they are s at 0, ek at 1152, the hash
    // at 2336 and z at 2368, ending at 2400.
    if (bytes.size() != size)
        return cryptoFailure(CryptoError::Code::invalidLength, "ML-KEM decapsulation key has the wrong length");

    ByteView secretPart = bytes.first(secretSize);
    ByteView publicPart = bytes.subspan(secretSize, publicSize);
    ByteView storedHash = bytes.subspan(secretSize + publicSize, 32);
    ByteView z = bytes.subspan(secretSize + publicSize + 32, 32);

    // Expanding the embedded ek checks its coefficients and computes H(ek) once, for the hash
    // check and for the key's working form alike.
    auto publicMaterial = std::make_shared<mlkem::PublicKeyMaterial<Parameters>>();
    if (!mlkem::KPke<Parameters>::expand(publicPart, *publicMaterial))
        return cryptoFailure(CryptoError::Code::invalidKey,
                             "ML-KEM decapsulation key holds an invalid encapsulation key");
    if (!ConstantTime::equalMask(publicMaterial->hash, storedHash))
        return cryptoFailure(CryptoError::Code::invalidKey, "ML-KEM decapsulation key fails the hash check");

    // s is secret: every polynomial is decoded and checked without a branch on its values, and
    // only the verdict on the whole of s is acted on.
    auto material = std::make_unique<mlkem::SecretKeyMaterial<Parameters>>();
    // Accumulated with &= because && would skip the remaining polynomials after a failure, and the
    // timing would then show which one failed.
    bool secretInRange = true;
    for (std::size_t i = 0; i < Parameters::k; ++i)
        secretInRange &= mlkem::Encoding::decode12(
            material->s[i], secretPart.subspan(i * Parameters::encodedPolynomialSize, Parameters::encodedPolynomialSize));
    if (!secretInRange)
        return cryptoFailure(CryptoError::Code::invalidKey, "ML-KEM decapsulation key holds an invalid secret");
    std::ranges::copy(z, material->z.begin());
    // publicMaterial is given away here, so its hash has to be compared before this point.
    MlKemEncapsulationKey<Parameters> encapsulationKey(Bytes(publicPart.begin(), publicPart.end()),
                                                       std::move(publicMaterial));
    return MlKemDecapsulationKey(SecureBytes(bytes), std::move(encapsulationKey), std::move(material));
}

// The header declares these instantiations extern; another parameter set needs a line in both
// places.
template class MlKemDecapsulationKey<MlKem768Parameters>;
template class MlKemDecapsulationKey<MlKem1024Parameters>;

} // namespace sorvanite
