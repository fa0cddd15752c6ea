#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/ModularArithmetic.h"
#include "crypto/mlkem/Polynomial.h"

#include <cstdint>
#include <span>

// ByteEncode_d / ByteDecode_d with compression, for one polynomial (32 d bytes). Bits are packed
// least significant first. Every function is constant time in the coefficient values.
namespace sorvanite::mlkem::Encoding {

template<unsigned D>
inline constexpr std::size_t encodedSize = 32 * D;

namespace detail {

template<unsigned D, typename Value>
void pack(std::span<std::uint8_t> out, Value valueAt)
{
    std::uint64_t accumulator = 0;
    unsigned bits = 0;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < Polynomial::degree; ++i) {
        accumulator |= std::uint64_t{valueAt(i)} << bits;
        bits += D;
        while (bits >= 8) {
            out[offset++] = static_cast<std::uint8_t>(accumulator);
            accumulator >>= 8;
            bits -= 8;
        }
    }
}

template<unsigned D, typename Store>
void unpack(ByteView in, Store store)
{
    std::uint64_t accumulator = 0;
    unsigned bits = 0;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < Polynomial::degree; ++i) {
        while (bits < D) {
            accumulator |= std::uint64_t{in[offset++]} << bits;
            bits += 8;
        }
        store(i, static_cast<std::uint16_t>(accumulator & ((1u << D) - 1)));
        accumulator >>= D;
        bits -= D;
    }
}

} // namespace detail

// ByteEncode_12 of a polynomial whose coefficients are in [0, q).
inline void encode12(std::span<std::uint8_t> out, const Polynomial& p)
{
    detail::pack<12>(out, [&](std::size_t i) { return static_cast<std::uint16_t>(p[i]); });
}

// ByteDecode_12 without reduction: values may reach 4095 (see belowModulus).
inline void decode12(Polynomial& p, ByteView in)
{
    detail::unpack<12>(in, [&](std::size_t i, std::uint16_t v) { p[i] = static_cast<std::int16_t>(v); });
}

// True when every 12-bit value in `in` is below q, i.e. ByteEncode_12(ByteDecode_12(in)) == in.
// Scans everything, whatever it finds.
inline bool belowModulus(ByteView in)
{
    std::uint32_t tooLarge = 0;
    for (std::size_t offset = 0; offset + 384 <= in.size(); offset += 384) {
        detail::unpack<12>(in.subspan(offset, 384), [&](std::size_t, std::uint16_t v) {
            tooLarge |= (static_cast<std::uint32_t>(kQ - 1) - v) >> 31;
        });
    }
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
