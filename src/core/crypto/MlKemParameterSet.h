/*
 * Derives the byte sizes of an ML-KEM parameter set from k, du and dv at compile time, so buffers
 * and length checks elsewhere agree on them.
 */
#pragma once

#include <cstddef>

namespace sorvanite {

// The sizes of one ML-KEM parameter set. Both sets used here have eta1 = eta2 = 2.
template<unsigned K, unsigned Du, unsigned Dv>
struct MlKemParameterSet {
    static constexpr unsigned k = K;
    static constexpr unsigned du = Du;
    static constexpr unsigned dv = Dv;
    static constexpr unsigned eta = 2;

    // 256 coefficients of 12 bits each: 256 * 12 / 8 = 384.
    static constexpr std::size_t encodedPolynomialSize = 384;
    static constexpr std::size_t encapsulationKeySize = encodedPolynomialSize * K + 32;
    // s and t-hat take 384 * K each; the 96 are the last 32 bytes of ek, H(ek) and z.
    static constexpr std::size_t decapsulationKeySize = 2 * encodedPolynomialSize * K + 96;
    // For K = 3, Du = 10, Dv = 4: 32 * (30 + 4) = 1088.
    static constexpr std::size_t ciphertextSize = 32 * (Du * K + Dv);
    static constexpr std::size_t sharedSecretSize = 32;
    static constexpr std::size_t seedSize = 64; // d || z
    static constexpr std::size_t messageSize = 32;
};

using MlKem768Parameters = MlKemParameterSet<3, 10, 4>;
using MlKem1024Parameters = MlKemParameterSet<4, 11, 5>;

static_assert(MlKem768Parameters::encapsulationKeySize == 1184);
static_assert(MlKem768Parameters::decapsulationKeySize == 2400);
static_assert(MlKem768Parameters::ciphertextSize == 1088);
static_assert(MlKem1024Parameters::encapsulationKeySize == 1568);
static_assert(MlKem1024Parameters::decapsulationKeySize == 3168);
static_assert(MlKem1024Parameters::ciphertextSize == 1568);

} // namespace sorvanite
