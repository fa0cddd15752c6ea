#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/MlKemParameterSet.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace sorvanite {

namespace mlkem {
template<typename Parameters>
struct PublicKeyMaterial;
} // namespace mlkem

template<typename Parameters>
class MlKem;
template<typename Parameters>
class MlKemDecapsulationKey;

// An ML-KEM encapsulation (public) key. Only keys that passed the modulus check exist: every key
// from outside comes through fromBytes. The form encapsulation works on (the expanded matrix,
// t-hat, H(ek)) is computed once and shared between copies.
template<typename Parameters>
class MlKemEncapsulationKey {
public:
    static constexpr std::size_t size = Parameters::encapsulationKeySize;

    // Refuses a wrong length (invalidLength) and a key with an encoded coefficient of q or more,
    // i.e. one that ByteEncode_12(ByteDecode_12(ek)) would change (invalidKey).
    static CryptoResult<MlKemEncapsulationKey> fromBytes(ByteView bytes);

    const Bytes& bytes() const { return m_bytes; }

    bool operator==(const MlKemEncapsulationKey& other) const { return m_bytes == other.m_bytes; }

private:
    friend class MlKem<Parameters>;
    friend class MlKemDecapsulationKey<Parameters>;

    MlKemEncapsulationKey(Bytes bytes, std::shared_ptr<const mlkem::PublicKeyMaterial<Parameters>> material)
        : m_bytes(std::move(bytes))
        , m_material(std::move(material))
    {
    }

    Bytes m_bytes;
    std::shared_ptr<const mlkem::PublicKeyMaterial<Parameters>> m_material;
};

extern template class MlKemEncapsulationKey<MlKem768Parameters>;
extern template class MlKemEncapsulationKey<MlKem1024Parameters>;

} // namespace sorvanite
