/*
 * Implements the Keccak sponge over a 200-byte state with one byte position shared by both phases.
 * Input is XORed into the first m_rate bytes, with a permutation each time they fill up. The first
 * squeeze pads the input and switches the phase for good; from then on output is copied from the
 * same bytes, with a permutation whenever they run out.
 */
#include "crypto/KeccakSponge.h"

#include "crypto/CpuFeatures.h"
#include "crypto/KeccakRounds.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <openssl/crypto.h>
#include <stdexcept>

namespace sorvanite {

static_assert(std::endian::native == std::endian::little, "lanes are loaded as little-endian words");

KeccakSponge::KeccakSponge(std::size_t rate, std::uint8_t domain)
    : m_rate(rate)
    , m_domain(domain)
{
    // The rate stays below the whole state because the remaining bytes, the capacity, are never
    // directly written by input or read as output.
    if (rate == 0 || rate >= stateSize || rate % 8 != 0)
        throw std::invalid_argument("Keccak rate must be a multiple of 8 below 200");
}

KeccakSponge::~KeccakSponge() { OPENSSL_cleanse(m_lanes.data(), sizeof(m_lanes)); }

namespace {

#if SORVANITE_AVX2_KERNELS
// The same rounds with BMI1's and-not and BMI2's three-operand rotations.
[[gnu::target("bmi,bmi2")]] void permuteBmi(std::array<std::uint64_t, 25>& lanes) { KeccakRounds::permute(lanes); }
#endif

} // namespace

void KeccakSponge::permute(std::array<std::uint64_t, 25>& lanes)
{
#if SORVANITE_AVX2_KERNELS
    // Both paths compute the same permutation; only the instructions differ.
    if (CpuFeatures::avx2()) {
        permuteBmi(lanes);
        return;
    }
#endif
    KeccakRounds::permute(lanes);
}

void KeccakSponge::xorBytes(std::size_t position, ByteView bytes)
{
    // The lanes are little-endian words, so their memory is the state's byte string.
    auto* state = reinterpret_cast<std::uint8_t*>(m_lanes.data()) + position;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        state[i] ^= bytes[i];
}

void KeccakSponge::absorb(ByteView input)
{
    if (m_squeezing)
        throw std::logic_error("Keccak sponge cannot absorb after squeezing");
    while (!input.empty()) {
        // Takes what still fits in the block. With a rate of 136, 200 bytes into a fresh sponge go
        // in as 136, a permutation, then 64.
        std::size_t count = std::min(m_rate - m_position, input.size());
        xorBytes(m_position, input.first(count));
        m_position += count;
        input = input.subspan(count);
        // Permuting as soon as the block is full keeps m_position below m_rate, so finishAbsorbing
        // always has room for the domain byte.
        if (m_position == m_rate) {
            permute(m_lanes);
            m_position = 0;
        }
    }
}

void KeccakSponge::finishAbsorbing()
{
    const std::uint8_t domain = m_domain;
    const std::uint8_t last = 0x80;
    xorBytes(m_position, ByteView(&domain, 1));
    // XOR rather than assignment matters when only one byte of the block is free: both padding
    // bytes then share it, so 0x06 and 0x80 give 0x86.
    xorBytes(m_rate - 1, ByteView(&last, 1));
    permute(m_lanes);
    m_position = 0;
    m_squeezing = true;
}

void KeccakSponge::squeeze(std::span<std::uint8_t> output)
{
    // Even an empty output ends the absorbing phase.
    if (!m_squeezing)
        finishAbsorbing();
    const auto* state = reinterpret_cast<const std::uint8_t*>(m_lanes.data());
    while (!output.empty()) {
        // The permutation waits until more output is wanted, so a squeeze that ends exactly on a
        // block boundary leaves it to the next call.
        if (m_position == m_rate) {
            permute(m_lanes);
            m_position = 0;
        }
        std::size_t count = std::min(m_rate - m_position, output.size());
        std::memcpy(output.data(), state + m_position, count);
        m_position += count;
        output = output.subspan(count);
    }
}

} // namespace sorvanite
