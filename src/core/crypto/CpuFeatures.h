#pragma once

// Which optional instruction sets the crypto code may use. The AVX2 kernels are built on x86-64
// only and chosen at run time, so the library runs on any x86-64 and builds elsewhere; the
// portable code stays the fallback.
namespace sorvanite::CpuFeatures {

#if defined(__x86_64__) && defined(__GNUC__)
inline constexpr bool avx2Built = true;
#else
inline constexpr bool avx2Built = false;
#endif

// True when the AVX2 kernels are built in, the CPU and the operating system support AVX2 (with
// BMI1 and BMI2, which the kernels also use), and they have not been switched off.
bool avx2();

// Switches the AVX2 kernels off (false) or back on where the CPU has them. Tests use it to run the
// portable code on the same inputs; it is not meant to change while other threads compute.
void enableAvx2(bool enabled);

} // namespace sorvanite::CpuFeatures
