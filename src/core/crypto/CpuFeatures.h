#pragma once

// Which optional instruction sets the crypto code may use. The AVX2 kernels are built on x86-64
// only and chosen at run time, so the library runs on any x86-64 and builds elsewhere; the
// portable code stays the fallback.
namespace sorvanite::CpuFeatures {

// SORVANITE_AVX2_KERNELS is 1 where the AVX2 kernels are compiled in. Defining
// SORVANITE_PORTABLE_ONLY builds the portable code alone, as on other architectures.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SORVANITE_PORTABLE_ONLY)
#define SORVANITE_AVX2_KERNELS 1
#else
#define SORVANITE_AVX2_KERNELS 0
#endif

inline constexpr bool avx2Built = SORVANITE_AVX2_KERNELS;

// True when the AVX2 kernels are built in, the CPU and the operating system support AVX2 (with
// BMI1 and BMI2, which the kernels also use), and they have not been switched off.
bool avx2();

// Switches the AVX2 kernels off (false) or back on where the CPU has them. Tests use it to run the
// portable code on the same inputs; it is not meant to change while other threads compute.
void enableAvx2(bool enabled);

} // namespace sorvanite::CpuFeatures
