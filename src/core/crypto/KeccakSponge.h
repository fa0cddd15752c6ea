#pragma once

#include "base/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvanite {

// The Keccak-f[1600] sponge behind SHA-3 and SHAKE: absorb any number of pieces, then squeeze
// any number of pieces of any length. Squeezing in several calls yields exactly the bytes one
// long squeeze would. The state is cleansed on destruction, since it can hold secrets.
class KeccakSponge {
public:
    static constexpr std::size_t stateSize = 200;

    // `rate` in bytes (a multiple of 8 below 200); `domain` is the suffix bits plus the first
    // padding bit: 0x06 for SHA-3, 0x1F for SHAKE.
    KeccakSponge(std::size_t rate, std::uint8_t domain);
    KeccakSponge(const KeccakSponge&) = default;
    KeccakSponge& operator=(const KeccakSponge&) = default;
    ~KeccakSponge();

    std::size_t rate() const { return m_rate; }

    // Absorbing after the first squeeze is a programming error (std::logic_error).
    void absorb(ByteView input);
    void squeeze(std::span<std::uint8_t> output);

    // Keccak-f[1600] on 25 little-endian lanes.
    static void permute(std::array<std::uint64_t, 25>& lanes);

private:
    void xorBytes(std::size_t position, ByteView bytes);
    void finishAbsorbing();

    std::array<std::uint64_t, 25> m_lanes{};
    std::size_t m_rate;
    std::size_t m_position = 0;
    std::uint8_t m_domain;
    bool m_squeezing = false;
};

} // namespace sorvanite
