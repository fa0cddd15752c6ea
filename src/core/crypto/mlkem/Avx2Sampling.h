#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/Polynomial.h"

#include <cstddef>

// The sampling steps of ML-KEM in AVX2, with the same results as the portable ones in
// Sampling.cpp. Built on x86-64 only, and called only when CpuFeatures::avx2().
namespace sorvanite::mlkem::Avx2Sampling {

// The rejection step of SampleNTT on public bytes: takes 24-byte groups (16 candidates) while all
// 16 would still fit, appends the candidates below q to `out` after the first `count` (which it
// advances) and returns how many bytes it took. The caller finishes the rest one candidate at a
// time.
std::size_t acceptUniform(Polynomial& out, std::size_t& count, ByteView bytes);

// SamplePolyCBD_2 of 128 PRF bytes, constant time.
void centeredBinomial2(Polynomial& out, ByteView randomness);

} // namespace sorvanite::mlkem::Avx2Sampling
