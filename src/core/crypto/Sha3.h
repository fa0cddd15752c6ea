#pragma once

#include "base/Bytes.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

// SHA3-256 and SHA3-512 over our own Keccak sponge. The digests are returned by value; callers
// hashing secrets cleanse them (see Secret).
namespace sorvanite::Sha3 {

using Digest256 = std::array<std::uint8_t, 32>;
using Digest512 = std::array<std::uint8_t, 64>;

inline constexpr std::size_t rate256 = 136;
inline constexpr std::size_t rate512 = 72;
inline constexpr std::uint8_t domain = 0x06;

Digest256 hash256(ByteView input);
Digest512 hash512(ByteView input);

// The digest of the concatenation of `pieces`, without building it, written into `digest` so
// that a secret digest never passes through a temporary.
void hash256(std::initializer_list<ByteView> pieces, std::span<std::uint8_t, 32> digest);
void hash512(std::initializer_list<ByteView> pieces, std::span<std::uint8_t, 64> digest);

} // namespace sorvanite::Sha3
