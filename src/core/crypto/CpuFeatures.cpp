#include "crypto/CpuFeatures.h"

#include <atomic>

namespace sorvanite::CpuFeatures {
namespace {

std::atomic<bool> g_avx2Enabled{true};
std::atomic<bool> g_avx512Enabled{true};

bool cpuHasAvx2()
{
#if SORVANITE_AVX2_KERNELS
    // libgcc also checks that the operating system saves the YMM registers. BMI1 and BMI2 come
    // with AVX2 on every CPU; the kernels use them too, so they are checked as well.
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }();
    return supported;
#else
    return false;
#endif
}

bool cpuHasAvx512()
{
#if SORVANITE_AVX2_KERNELS
    // As for AVX2, libgcc reports AVX-512 only where the operating system saves its registers.
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    }();
    return supported;
#else
    return false;
#endif
}

} // namespace

bool avx2() { return cpuHasAvx2() && g_avx2Enabled.load(std::memory_order_relaxed); }

bool avx512() { return avx2() && cpuHasAvx512() && g_avx512Enabled.load(std::memory_order_relaxed); }

void enableAvx2(bool enabled) { g_avx2Enabled.store(enabled, std::memory_order_relaxed); }

void enableAvx512(bool enabled) { g_avx512Enabled.store(enabled, std::memory_order_relaxed); }

} // namespace sorvanite::CpuFeatures
