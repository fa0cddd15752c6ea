#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/MlKemEncapsulationKey.h"
#include "crypto/MlKemParameterSet.h"
#include "crypto/SecureBytes.h"

#include <cstddef>
#include <memory>

namespace sorvanite {

namespace mlkem {
template<typename Parameters>
struct SecretKeyMaterial;
} // namespace mlkem

// An ML-KEM decapsulation key in its expanded encoding dk_PKE || ek || H(ek) || z, with its
// working form. Move-only; everything secret is cleansed on destruction. Every key from outside
// comes through fromBytes.
template<typename Parameters>
class MlKemDecapsulationKey {
public:
    static constexpr std::size_t size = Parameters::decapsulationKeySize;

    // Refuses a wrong length (invalidLength); a stored H(ek) that does not match the embedded ek,
    // an embedded ek that fails the modulus check, or an encoded s coefficient of q or more
    // (invalidKey).
    static CryptoResult<MlKemDecapsulationKey> fromBytes(ByteView bytes);

    MlKemDecapsulationKey(MlKemDecapsulationKey&&) noexcept;
    MlKemDecapsulationKey& operator=(MlKemDecapsulationKey&&) noexcept;
    ~MlKemDecapsulationKey();

    const SecureBytes& bytes() const { return m_bytes; }
    const MlKemEncapsulationKey<Parameters>& encapsulationKey() const { return m_encapsulationKey; }

private:
    friend class MlKem<Parameters>;

    MlKemDecapsulationKey(SecureBytes bytes, MlKemEncapsulationKey<Parameters> encapsulationKey,
                          std::unique_ptr<mlkem::SecretKeyMaterial<Parameters>> material);

    SecureBytes m_bytes;
    MlKemEncapsulationKey<Parameters> m_encapsulationKey;
    std::unique_ptr<mlkem::SecretKeyMaterial<Parameters>> m_material;
};

extern template class MlKemDecapsulationKey<MlKem768Parameters>;
extern template class MlKemDecapsulationKey<MlKem1024Parameters>;

} // namespace sorvanite
