#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/MlKemDecapsulationKey.h"
#include "crypto/MlKemEncapsulation.h"
#include "crypto/MlKemEncapsulationKey.h"
#include "crypto/MlKemKeyPair.h"
#include "crypto/MlKemParameterSet.h"
#include "crypto/SecureBytes.h"

#include <cstddef>

namespace sorvanite {

// ML-KEM (FIPS 203) key encapsulation. Use MlKem768 or MlKem1024.
//
// Keys from outside enter through MlKemEncapsulationKey::fromBytes and
// MlKemDecapsulationKey::fromBytes, which apply the encapsulation-key modulus check and the
// decapsulation-key hash check. Work on secrets is constant time: no branch or memory index
// depends on a secret, and decapsulation compares and selects without branching. A ciphertext
// that does not re-encrypt to itself yields the implicit-rejection secret J(z || c), not an error.
template<typename Parameters>
class MlKem {
public:
    using EncapsulationKey = MlKemEncapsulationKey<Parameters>;
    using DecapsulationKey = MlKemDecapsulationKey<Parameters>;
    using KeyPair = MlKemKeyPair<Parameters>;

    static constexpr std::size_t encapsulationKeySize = Parameters::encapsulationKeySize;
    static constexpr std::size_t decapsulationKeySize = Parameters::decapsulationKeySize;
    static constexpr std::size_t ciphertextSize = Parameters::ciphertextSize;
    static constexpr std::size_t sharedSecretSize = Parameters::sharedSecretSize;
    static constexpr std::size_t seedSize = Parameters::seedSize;
    static constexpr std::size_t messageSize = Parameters::messageSize;

    // A key pair from a fresh random seed (randomFailure when the system generator fails).
    static CryptoResult<KeyPair> generateKeyPair();
    // ML-KEM.KeyGen_internal(d, z) for seed = d || z (invalidLength unless 64 bytes).
    static CryptoResult<KeyPair> generateKeyPair(ByteView seed);

    // Encapsulation with a fresh random message.
    static CryptoResult<MlKemEncapsulation> encapsulate(const EncapsulationKey& key);
    // ML-KEM.Encaps_internal(ek, m) (invalidLength unless m is 32 bytes).
    static CryptoResult<MlKemEncapsulation> encapsulate(const EncapsulationKey& key, ByteView message);

    // ML-KEM.Decaps(dk, c) (invalidLength for a ciphertext of the wrong size).
    static CryptoResult<SecureBytes> decapsulate(const DecapsulationKey& key, ByteView ciphertext);
};

using MlKem768 = MlKem<MlKem768Parameters>;
using MlKem1024 = MlKem<MlKem1024Parameters>;

extern template class MlKem<MlKem768Parameters>;
extern template class MlKem<MlKem1024Parameters>;

} // namespace sorvanite
