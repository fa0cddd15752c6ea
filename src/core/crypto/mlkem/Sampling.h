#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/Polynomial.h"

#include <array>
#include <cstdint>
#include <span>

namespace sorvanite {
class KeccakLaneJob;
} // namespace sorvanite

// The two samplers of ML-KEM. The batch forms run four SHAKE instances side by side and give
// exactly what the single forms give for each polynomial.
namespace sorvanite::mlkem::Sampling {

// The rejection step of SampleNTT: appends the candidates of `bytes` (each 3 bytes give two
// 12-bit values) that are below q to `out` after its first `count` coefficients, until all 256
// are there; returns the new count. The bytes are public, so it may branch on them.
std::size_t acceptUniform(Polynomial& out, std::size_t count, ByteView bytes);

// SamplePolyCBD_2 of 128 PRF bytes: coefficients in [-2, 2]. Constant time.
void centeredBinomial2FromBytes(Polynomial& out, ByteView randomness);

// SampleNTT: a uniformly random polynomial in the NTT domain, by rejection from
// SHAKE128(rho || first || second). Its input is public, so the loop may branch on it.
void uniform(Polynomial& out, ByteView rho, std::uint8_t first, std::uint8_t second);

// *out[n] = SampleNTT(rho || indices[n][0] || indices[n][1]) for every n, four at a time. A job
// given as `alongside` runs in the same four-way permutations, before the samples (so a long one,
// such as hashing the key the samples belong to, fills a state the samples would leave idle).
void uniform(std::span<Polynomial* const> out, ByteView rho, std::span<const std::array<std::uint8_t, 2>> indices,
             KeccakLaneJob* alongside = nullptr);

// SamplePolyCBD_2 over PRF_2(seed, nonce) = SHAKE256(seed || nonce, 128): coefficients in
// [-2, 2] with a centred binomial distribution. Constant time; the PRF output is cleansed.
void centeredBinomial2(Polynomial& out, ByteView seed, std::uint8_t nonce);

// *out[n] = SamplePolyCBD_2(PRF_2(seed, firstNonce + n)) for every n.
void centeredBinomial2(std::span<Polynomial* const> out, ByteView seed, std::uint8_t firstNonce);

} // namespace sorvanite::mlkem::Sampling
