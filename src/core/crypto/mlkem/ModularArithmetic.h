#pragma once

#include <cstdint>

// Arithmetic modulo q = 3329 for ML-KEM. Every function is branch-free and table-free, so it may
// be applied to secret values. Coefficients are signed 16-bit; "Montgomery form" means scaled
// by R = 2^16.
namespace sorvanite::mlkem {

inline constexpr std::int16_t kQ = 3329;
inline constexpr std::int32_t kR = 1 << 16;

constexpr std::int32_t powerModQ(std::int32_t base, std::uint32_t exponent)
{
    std::int64_t result = 1;
    std::int64_t factor = base % kQ;
    for (; exponent; exponent >>= 1) {
        if (exponent & 1)
            result = result * factor % kQ;
        factor = factor * factor % kQ;
    }
    return static_cast<std::int32_t>(result);
}

// The representative of `value` mod q in (-q/2, q/2].
constexpr std::int16_t centered(std::int64_t value)
{
    std::int64_t r = ((value % kQ) + kQ) % kQ;
    return static_cast<std::int16_t>(r > kQ / 2 ? r - kQ : r);
}

// -q^-1 mod 2^16 would be the textbook constant; we keep q^-1 and subtract instead.
inline constexpr std::int32_t kQInverseModR = [] {
    std::uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i) // Newton iteration doubles the correct low bits each step
        inverse = inverse * (2 - static_cast<std::uint32_t>(kQ) * inverse);
    return static_cast<std::int32_t>(inverse & 0xFFFF);
}();
static_assert((kQInverseModR * kQ) % kR == 1);

// a * R^-1 mod q, in (-q, q), for |a| < q * 2^15.
constexpr std::int16_t montgomeryReduce(std::int32_t a)
{
    auto t = static_cast<std::int16_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(kQInverseModR));
    return static_cast<std::int16_t>((a - static_cast<std::int32_t>(t) * kQ) >> 16);
}

// The high half of the 32-bit product a * b. Written this way the compiler maps it onto packed
// 16-bit multiplies when it vectorises a loop.
constexpr std::int16_t multiplyHigh(std::int16_t a, std::int16_t b)
{
    return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
}

constexpr std::int16_t multiplyLow(std::int16_t a, std::int16_t b)
{
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// a * b * R^-1 mod q, in (-q, q), for |a * b| < q * 2^15. Montgomery reduction on 16-bit halves:
// a b and t q agree in their low 16 bits, so their difference shifted by 16 is the difference of
// their high halves.
constexpr std::int16_t montgomeryMultiply(std::int16_t a, std::int16_t b)
{
    auto t = multiplyLow(multiplyLow(a, b), static_cast<std::int16_t>(kQInverseModR));
    return static_cast<std::int16_t>(multiplyHigh(a, b) - multiplyHigh(t, kQ));
}

// round(2^26 / q): Barrett's approximation of 1/q.
inline constexpr std::int32_t kBarrettMultiplier = ((1 << 26) + kQ / 2) / kQ;

// The representative of `a` mod q in [-(q-1)/2, (q-1)/2], for any 16-bit `a`. The quotient
// round(a v / 2^26) is taken as the high half of a v, then rounded and shifted by 10 more bits.
constexpr std::int16_t barrettReduce(std::int16_t a)
{
    std::int16_t quotient = static_cast<std::int16_t>(
        (multiplyHigh(a, static_cast<std::int16_t>(kBarrettMultiplier)) + (1 << 9)) >> 10);
    return static_cast<std::int16_t>(a - quotient * kQ);
}

// The representative of `a` mod q in [0, q), for any 16-bit `a`.
constexpr std::int16_t canonical(std::int16_t a)
{
    std::int16_t r = barrettReduce(a);
    return static_cast<std::int16_t>(r + ((r >> 15) & kQ));
}

// floor(n / q) = (n * kDivisionMultiplier) >> kDivisionShift for every n below 2^23.
inline constexpr unsigned kDivisionShift = 36;
inline constexpr std::uint64_t kDivisionMultiplier = ((std::uint64_t{1} << kDivisionShift) + kQ - 1) / kQ;

// Compress_d(x) = round(2^d * x / q) mod 2^d, for x in [0, q). No division instruction is used:
// its timing can depend on the operands.
template<unsigned D>
constexpr std::uint16_t compress(std::int16_t x)
{
    static_assert(D >= 1 && D <= 11);
    std::uint64_t numerator = (static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) << D) + kQ / 2;
    return static_cast<std::uint16_t>(((numerator * kDivisionMultiplier) >> kDivisionShift) & ((1u << D) - 1));
}

// Decompress_d(y) = round(q * y / 2^d), for y in [0, 2^d).
template<unsigned D>
constexpr std::int16_t decompress(std::uint16_t y)
{
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(y) * kQ + (1u << (D - 1))) >> D);
}

} // namespace sorvanite::mlkem
