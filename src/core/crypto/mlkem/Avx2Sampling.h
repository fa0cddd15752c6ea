#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/Polynomial.h"

#include <cstddef>

// The sampling steps of ML-KEM in AVX2, with the same results as the portable ones in
// Sampling.cpp. Built on x86-64 only, and called only when CpuFeatures::avx2().
namespace sorvanite::mlkem::Avx2Sampling {

// The rejection step of SampleNTT on public bytes, 24-byte groups (16 candidates) at a time:
// appends the candidates below q to `out` after the first `count` (which it advances) until all
// 256 are there or fewer than 28 bytes are left, and returns how many bytes it took. The caller
// finishes the rest one candidate at a time.
std::size_t acceptUniform(Polynomial& out, std::size_t& count, ByteView bytes);

// SamplePolyCBD_2 of 128 PRF bytes, constant time.
void centeredBinomial2(Polynomial& out, ByteView randomness);

} // namespace sorvanite::mlkem::Avx2Sampling
