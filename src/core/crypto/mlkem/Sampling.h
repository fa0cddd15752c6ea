#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/Polynomial.h"

#include <array>
#include <cstdint>
#include <span>

// The two samplers of ML-KEM. The batch forms run four SHAKE instances side by side and give
// exactly what the single forms give for each polynomial.
namespace sorvanite::mlkem::Sampling {

// SampleNTT: a uniformly random polynomial in the NTT domain, by rejection from
// SHAKE128(rho || first || second). Its input is public, so the loop may branch on it.
void uniform(Polynomial& out, ByteView rho, std::uint8_t first, std::uint8_t second);

// *out[n] = SampleNTT(rho || indices[n][0] || indices[n][1]) for every n.
void uniform(std::span<Polynomial* const> out, ByteView rho, std::span<const std::array<std::uint8_t, 2>> indices);

// SamplePolyCBD_2 over PRF_2(seed, nonce) = SHAKE256(seed || nonce, 128): coefficients in
// [-2, 2] with a centred binomial distribution. Constant time; the PRF output is cleansed.
void centeredBinomial2(Polynomial& out, ByteView seed, std::uint8_t nonce);

// *out[n] = SamplePolyCBD_2(PRF_2(seed, firstNonce + n)) for every n.
void centeredBinomial2(std::span<Polynomial* const> out, ByteView seed, std::uint8_t firstNonce);

} // namespace sorvanite::mlkem::Sampling
