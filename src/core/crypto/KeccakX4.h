#pragma once

#include "base/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvanite {

// Four Keccak-f[1600] states permuted together: lane i of the four states sits in one 256-bit
// vector, which AVX2 permutes in one go (the portable build uses the compiler's generic vectors).
// Bytes are addressed per state, little-endian within lanes as in KeccakSponge. The states are
// cleansed on destruction.
class KeccakX4 {
public:
    static constexpr std::size_t instances = 4;
    using Lane = std::uint64_t __attribute__((vector_size(32)));

    KeccakX4() = default;
    KeccakX4(const KeccakX4&) = delete;
    KeccakX4& operator=(const KeccakX4&) = delete;
    ~KeccakX4();

    // XORs `bytes` into state `instance` from byte `offset` on (offset + size at most 200).
    void xorBytes(std::size_t instance, std::size_t offset, ByteView bytes);
    // Copies the first out.size() bytes (at most 200) of state `instance`.
    void extractBytes(std::size_t instance, std::span<std::uint8_t> out) const;
    // Zeroes state `instance`, leaving the others as they are.
    void clear(std::size_t instance);
    // Keccak-f[1600] on all four states.
    void permute();

private:
    std::array<Lane, 25> m_lanes{};
};

} // namespace sorvanite
