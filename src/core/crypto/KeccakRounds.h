#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// The 24 rounds of Keccak-f[1600], written once for any lane type with ^, &, ~, << and >>: a
// 64-bit word for one state, or a vector of words holding the same lane of several states side
// by side. Everything works on arrays by reference, so vector lanes never cross a call boundary.
namespace sorvanite::KeccakRounds {

// rc(t): the output bit of the degree-8 LFSR that generates the round constants.
constexpr bool roundConstantBit(unsigned t)
{
    unsigned r = 1;
    for (unsigned i = 0; i < t % 255; ++i) {
        r <<= 1;
        if (r & 0x100)
            r ^= 0x171; // x^8 + x^6 + x^5 + x^4 + 1
    }
    return r & 1;
}

constexpr std::array<std::uint64_t, 24> makeRoundConstants()
{
    std::array<std::uint64_t, 24> constants{};
    for (unsigned round = 0; round < 24; ++round) {
        for (unsigned j = 0; j <= 6; ++j) {
            if (roundConstantBit(j + 7 * round))
                constants[round] |= std::uint64_t{1} << ((1u << j) - 1);
        }
    }
    return constants;
}

// Rotation of lane (x, y) in step rho, walking (x, y) -> (y, 2x + 3y) from (1, 0).
constexpr std::array<unsigned, 25> makeRotations()
{
    std::array<unsigned, 25> rotations{};
    unsigned x = 1, y = 0;
    for (unsigned t = 0; t < 24; ++t) {
        rotations[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
        unsigned nextY = (2 * x + 3 * y) % 5;
        x = y;
        y = nextY;
    }
    return rotations;
}

inline constexpr auto kRoundConstants = makeRoundConstants();
inline constexpr auto kRotations = makeRotations();

static_assert(kRoundConstants[0] == 0x0000000000000001);
static_assert(kRoundConstants[1] == 0x0000000000008082);
static_assert(kRoundConstants[23] == 0x8000000080008008);
static_assert(kRotations[1] == 1 && kRotations[24] == 14);

// Vector lanes rotate by shifts, which few execution ports take; where a cheaper form exists
// they use it: x << 1 as x + x, and rotations by whole bytes as byte shuffles. `rotation` is a
// constant once the rounds are unrolled, so the choice costs nothing at run time.
template<typename Lane>
[[gnu::always_inline]] inline void rotateLeft(Lane& out, const Lane& in, unsigned rotation)
{
    if constexpr (!std::is_integral_v<Lane>) {
        static_assert(sizeof(Lane) == 32, "vector lanes are four 64-bit words");
        using ByteLanes = std::uint8_t __attribute__((vector_size(32)));
        if (rotation == 8 || rotation == 56) {
            auto bytes = reinterpret_cast<ByteLanes>(in);
            // Byte i of each word takes byte i - 1 (rotation by 8) or i + 1 (rotation by 56).
#if defined(__clang__)
            out = rotation == 8 ? reinterpret_cast<Lane>(__builtin_shufflevector(
                                      bytes, bytes, 7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 23, 16, 17,
                                      18, 19, 20, 21, 22, 31, 24, 25, 26, 27, 28, 29, 30))
                                : reinterpret_cast<Lane>(__builtin_shufflevector(
                                      bytes, bytes, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 17, 18, 19,
                                      20, 21, 22, 23, 16, 25, 26, 27, 28, 29, 30, 31, 24));
#else
            constexpr ByteLanes byByte = {7,  0,  1,  2,  3,  4,  5,  6,  15, 8,  9,  10, 11, 12, 13, 14,
                                          23, 16, 17, 18, 19, 20, 21, 22, 31, 24, 25, 26, 27, 28, 29, 30};
            constexpr ByteLanes bySevenBytes = {1,  2,  3,  4,  5,  6,  7,  0,  9,  10, 11, 12, 13, 14, 15, 8,
                                                17, 18, 19, 20, 21, 22, 23, 16, 25, 26, 27, 28, 29, 30, 31, 24};
            out = reinterpret_cast<Lane>(__builtin_shuffle(bytes, rotation == 8 ? byByte : bySevenBytes));
#endif
            return;
        }
        if (rotation == 1) {
            out = (in + in) | (in >> 63);
            return;
        }
    }
    // A rotation by 0 becomes in | in.
    out = (in << rotation) | (in >> ((64 - rotation) & 63));
}

// One round from `a` into `e`. Step pi moves lane (x, y) to (y, 2x + 3y), so the lane that lands
// on (x, y) comes from ((x + 3y) mod 5, x); theta, rho and pi are applied to it on the way, one
// output row at a time, and chi finishes the row.
template<typename Lane>
[[gnu::always_inline]] inline void round(const std::array<Lane, 25>& a, std::array<Lane, 25>& e,
                                         std::uint64_t roundConstant)
{
    Lane c[5];
#pragma GCC unroll 5
    for (unsigned x = 0; x < 5; ++x)
        c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    Lane d[5];
#pragma GCC unroll 5
    for (unsigned x = 0; x < 5; ++x) {
        rotateLeft(d[x], c[(x + 1) % 5], 1);
        d[x] ^= c[(x + 4) % 5];
    }
#pragma GCC unroll 5
    for (unsigned y = 0; y < 5; ++y) {
        Lane b[5];
#pragma GCC unroll 5
        for (unsigned x = 0; x < 5; ++x) {
            const unsigned column = (x + 3 * y) % 5;
            const unsigned source = column + 5 * x;
            Lane t = a[source] ^ d[column];
            rotateLeft(b[x], t, kRotations[source]);
        }
#pragma GCC unroll 5
        for (unsigned x = 0; x < 5; ++x)
            e[x + 5 * y] = b[x] ^ (~b[(x + 1) % 5] & b[(x + 2) % 5]);
    }
    e[0] ^= roundConstant;
}

// Keccak-f[1600] on `lanes`, two rounds per step so the states swap roles instead of copying.
template<typename Lane>
[[gnu::always_inline]] inline void permute(std::array<Lane, 25>& lanes)
{
    std::array<Lane, 25> other;
    for (unsigned r = 0; r < kRoundConstants.size(); r += 2) {
        round(lanes, other, kRoundConstants[r]);
        round(other, lanes, kRoundConstants[r + 1]);
    }
}

} // namespace sorvanite::KeccakRounds
