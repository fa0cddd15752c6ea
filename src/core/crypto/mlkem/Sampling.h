#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/Polynomial.h"

#include <cstdint>

// The two samplers of ML-KEM.
namespace sorvanite::mlkem::Sampling {

// SampleNTT: a uniformly random polynomial in the NTT domain, by rejection from
// SHAKE128(rho || first || second). Its input is public, so the loop may branch on it.
void uniform(Polynomial& out, ByteView rho, std::uint8_t first, std::uint8_t second);

// SamplePolyCBD_2 over PRF_2(seed, nonce) = SHAKE256(seed || nonce, 128): coefficients in
// [-2, 2] with a centred binomial distribution. Constant time; the PRF output is cleansed.
void centeredBinomial2(Polynomial& out, ByteView seed, std::uint8_t nonce);

} // namespace sorvanite::mlkem::Sampling
