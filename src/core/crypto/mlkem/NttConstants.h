#pragma once

#include "crypto/mlkem/ModularArithmetic.h"

#include <array>
#include <cstdint>

// The constants of the NTT and of multiplication in the NTT domain, shared by the portable and the
// AVX2 arithmetic.
namespace sorvanite::mlkem::NttConstants {

// zeta = 17 is a primitive 256th root of unity mod q.
inline constexpr std::int32_t kZeta = 17;

constexpr unsigned bitReverse7(unsigned value)
{
    unsigned result = 0;
    for (unsigned bit = 0; bit < 7; ++bit)
        result |= ((value >> bit) & 1) << (6 - bit);
    return result;
}

// zeta^BitRev7(i) in Montgomery form, for the butterflies.
inline constexpr std::array<std::int16_t, 128> kZetas = [] {
    std::array<std::int16_t, 128> zetas{};
    for (unsigned i = 0; i < 128; ++i)
        zetas[i] = centered(std::int64_t{powerModQ(kZeta, bitReverse7(i))} * kR);
    return zetas;
}();

// zeta^(2 BitRev7(i) + 1) in Montgomery form: the moduli X^2 - gamma of the base-case products.
inline constexpr std::array<std::int16_t, 128> kGammas = [] {
    std::array<std::int16_t, 128> gammas{};
    for (unsigned i = 0; i < 128; ++i)
        gammas[i] = centered(std::int64_t{powerModQ(kZeta, 2 * bitReverse7(i) + 1)} * kR);
    return gammas;
}();

// 128^-1 * R^2: the inverse NTT's final scaling, which also multiplies by R.
inline constexpr std::int16_t kInverseScale = centered(std::int64_t{powerModQ(128, kQ - 2)} * kR % kQ * kR);
inline constexpr std::int16_t kRSquared = centered(std::int64_t{kR} % kQ * kR);

static_assert(powerModQ(kZeta, 128) == kQ - 1, "17 has order 256");
static_assert(powerModQ(128, kQ - 2) == 3303);

} // namespace sorvanite::mlkem::NttConstants
