#pragma once

#include "crypto/MlKemDecapsulationKey.h"
#include "crypto/MlKemEncapsulationKey.h"
#include "crypto/SecureBytes.h"

namespace sorvanite {

// A freshly generated ML-KEM key pair with the 64-byte seed d || z it came from. The seed is
// the compact form to store: MlKem<Parameters>::generateKeyPair(seed) gives back the same pair.
template<typename Parameters>
struct MlKemKeyPair {
    MlKemEncapsulationKey<Parameters> encapsulationKey;
    MlKemDecapsulationKey<Parameters> decapsulationKey;
    SecureBytes seed;
};

} // namespace sorvanite
