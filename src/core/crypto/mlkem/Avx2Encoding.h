#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/Polynomial.h"

// The 12-bit decoding of ML-KEM in AVX2, with the same results as the portable code in
// Encoding.h. Built on x86-64 only, and called only when CpuFeatures::avx2().
namespace sorvanite::mlkem::Avx2Encoding {

// ByteDecode_12 of 384 bytes without reduction, and true when every value is below q. Constant
// time in the values; reads exactly the 384 bytes.
bool decode12(Polynomial& p, ByteView in);

} // namespace sorvanite::mlkem::Avx2Encoding
