#pragma once

#include "base/Bytes.h"
#include "crypto/CpuFeatures.h"
#include "crypto/mlkem/Avx2Encoding.h"
#include "crypto/mlkem/ModularArithmetic.h"
#include "crypto/mlkem/Polynomial.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

// ByteEncode_d / ByteDecode_d with compression, for one polynomial (32 d bytes). Bits are packed
// least significant first. Every function is constant time in the coefficient values.
namespace sorvanite::mlkem::Encoding {

template<unsigned D>
inline constexpr std::size_t encodedSize = 32 * D;

namespace detail {

static_assert(std::endian::native == std::endian::little, "groups are loaded as little-endian words");

// N < 8 bytes as the low bytes of a word, and back, byte by byte; the compiler merges the byte
// accesses into wide ones, with no partial copies through memory.
template<unsigned N>
std::uint64_t loadLittleEndian(const std::uint8_t* from)
{
    std::uint64_t word = 0;
    for (unsigned i = 0; i < N; ++i)
        word |= std::uint64_t{from[i]} << (8 * i);
    return word;
}

template<unsigned N>
void storeLittleEndian(std::uint8_t* to, std::uint64_t word)
{
    for (unsigned i = 0; i < N; ++i)
        to[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Eight D-bit values fill exactly D bytes, so the bits go group by group: the 8 D bits of a group
// are assembled in two words (`low` for bits 0..63, `high` for the rest) with shifts that are
// constants once the loop is unrolled.
template<unsigned D, typename Value>
void pack(std::span<std::uint8_t> out, Value valueAt)
{
    static_assert(D >= 1 && D <= 12);
    for (std::size_t group = 0; group < Polynomial::degree / 8; ++group) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
#pragma GCC unroll 8
        for (unsigned i = 0; i < 8; ++i) {
            const std::uint64_t value = valueAt(8 * group + i);
            const unsigned shift = D * i;
            if (shift >= 64) {
                high |= value << (shift - 64);
            } else {
                low |= value << shift;
                if (shift + D > 64)
                    high |= value >> (64 - shift);
            }
        }
        std::uint8_t* to = out.data() + D * group;
        if constexpr (D > 8) {
            // Bytes 0..7, then the last 8 bytes of the group: the top of `low` and all of `high`.
            std::memcpy(to, &low, 8);
            std::uint64_t last = (low >> (8 * (D - 8))) | (high << (8 * (16 - D)));
            std::memcpy(to + D - 8, &last, 8);
        } else {
            storeLittleEndian<D>(to, low);
        }
    }
}

template<unsigned D, typename Store>
void unpack(ByteView in, Store store)
{
    static_assert(D >= 1 && D <= 12);
    constexpr std::uint64_t mask = (std::uint64_t{1} << D) - 1;
    for (std::size_t group = 0; group < Polynomial::degree / 8; ++group) {
        const std::uint8_t* from = in.data() + D * group;
        std::uint64_t low;
        std::uint64_t high = 0;
        if constexpr (D > 8) {
            // Bytes 0..7, and bytes 8..D-1 as the top of the group's last 8 bytes.
            std::memcpy(&low, from, 8);
            std::memcpy(&high, from + D - 8, 8);
            high >>= 8 * (16 - D);
        } else {
            low = loadLittleEndian<D>(from);
        }
#pragma GCC unroll 8
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned shift = D * i;
            std::uint64_t value;
            if (shift >= 64) {
                value = high >> (shift - 64);
            } else {
                value = low >> shift;
                if (shift + D > 64)
                    value |= high << (64 - shift);
            }
            store(8 * group + i, static_cast<std::uint16_t>(value & mask));
        }
    }
}

} // namespace detail

// ByteEncode_12 of a polynomial whose coefficients are in [0, q).
inline void encode12(std::span<std::uint8_t> out, const Polynomial& p)
{
    detail::pack<12>(out, [&](std::size_t i) { return static_cast<std::uint16_t>(p[i]); });
}

// ByteDecode_12 without reduction (values may reach 4095), and the modulus check in the same
// pass: true when every value is below q, i.e. ByteEncode_12(ByteDecode_12(in)) == in. Decodes
// everything, whatever it finds.
[[nodiscard]] inline bool decode12(Polynomial& p, ByteView in)
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Encoding::decode12(p, in);
    }
    std::uint32_t tooLarge = 0;
    detail::unpack<12>(in, [&](std::size_t i, std::uint16_t v) {
        p[i] = static_cast<std::int16_t>(v);
        tooLarge |= (static_cast<std::uint32_t>(kQ - 1) - v) >> 31;
    });
    return tooLarge == 0;
}

// ByteEncode_d(Compress_d(p)), coefficients of p in [0, q). With D = 1 this is the message
// encoding.
template<unsigned D>
void compressAndEncode(std::span<std::uint8_t> out, const Polynomial& p)
{
    detail::pack<D>(out, [&](std::size_t i) { return compress<D>(p[i]); });
}

// Decompress_d(ByteDecode_d(in)): coefficients in [0, q).
template<unsigned D>
void decodeAndDecompress(Polynomial& p, ByteView in)
{
    detail::unpack<D>(in, [&](std::size_t i, std::uint16_t v) { p[i] = decompress<D>(v); });
}

} // namespace sorvanite::mlkem::Encoding
