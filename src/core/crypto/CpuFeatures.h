#pragma once

// Which optional instruction sets the crypto code may use. The AVX2 kernels are built on x86-64
// only and chosen at run time, so the library runs on any x86-64 and builds elsewhere; the
// portable code stays the fallback.

// SORVANITE_AVX2_KERNELS is 1 where the AVX2 kernels are compiled in. Defining
// SORVANITE_PORTABLE_ONLY builds the portable code alone, as on other architectures.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SORVANITE_PORTABLE_ONLY)
#define SORVANITE_AVX2_KERNELS 1
#else
#define SORVANITE_AVX2_KERNELS 0
#endif

// Between SORVANITE_BEGIN_AVX2_CODE and SORVANITE_END_AVX2_CODE every function is compiled for
// AVX2; such code runs only where CpuFeatures::avx2() is true. Headers go above the pair.
#if defined(__clang__)
#define SORVANITE_BEGIN_AVX2_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define SORVANITE_END_AVX2_CODE _Pragma("clang attribute pop")
#else
#define SORVANITE_BEGIN_AVX2_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define SORVANITE_END_AVX2_CODE _Pragma("GCC pop_options")
#endif

namespace sorvanite::CpuFeatures {

inline constexpr bool avx2Built = SORVANITE_AVX2_KERNELS;

// True when the AVX2 kernels are built in, the CPU and the operating system support AVX2 (with
// BMI1 and BMI2, which the kernels also use), and they have not been switched off.
bool avx2();

// True when avx2() is and the CPU and operating system also support AVX-512F with AVX-512VL, which
// the four-way Keccak permutation uses on the same 256-bit vectors (three-input logic and
// rotations in one instruction each), and it has not been switched off.
bool avx512();

// Switches the AVX2 kernels, AVX-512 included, off (false) or back on where the CPU has them.
// Tests use it to run the portable code on the same inputs; it is not meant to change while other
// threads compute.
void enableAvx2(bool enabled);

// Switches the AVX-512 permutation off (false), leaving the AVX2 kernels as they are, or back on
// where the CPU has it: tests run the AVX2 permutation with it, on a CPU that has both.
void enableAvx512(bool enabled);

} // namespace sorvanite::CpuFeatures
