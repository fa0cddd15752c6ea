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
    if (rate == 0 || rate >= stateSize || rate % 8 != 0)
        throw std::invalid_argument("Keccak rate must be a multiple of 8 below 200");
}

KeccakSponge::~KeccakSponge() { OPENSSL_cleanse(m_lanes.data(), sizeof(m_lanes)); }

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// The same rounds with BMI1's and-not and BMI2's three-operand rotations.
[[gnu::target("bmi,bmi2")]] void permuteBmi(std::array<std::uint64_t, 25>& lanes) { KeccakRounds::permute(lanes); }
#endif

} // namespace

void KeccakSponge::permute(std::array<std::uint64_t, 25>& lanes)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (CpuFeatures::avx2()) {
        permuteBmi(lanes);
        return;
    }
#endif
    KeccakRounds::permute(lanes);
}

void KeccakSponge::xorByte(std::size_t index, std::uint8_t value)
{
    m_lanes[index / 8] ^= std::uint64_t{value} << (8 * (index % 8));
}

std::uint8_t KeccakSponge::byteAt(std::size_t index) const
{
    return static_cast<std::uint8_t>(m_lanes[index / 8] >> (8 * (index % 8)));
}

void KeccakSponge::absorb(ByteView input)
{
    if (m_squeezing)
        throw std::logic_error("Keccak sponge cannot absorb after squeezing");
    std::size_t offset = 0;
    while (offset < input.size()) {
        if (m_position == 0 && input.size() - offset >= m_rate) {
            for (std::size_t lane = 0; lane < m_rate / 8; ++lane) {
                std::uint64_t word = 0;
                std::memcpy(&word, input.data() + offset + 8 * lane, 8);
                m_lanes[lane] ^= word;
            }
            offset += m_rate;
            permute(m_lanes);
            continue;
        }
        std::size_t count = std::min(m_rate - m_position, input.size() - offset);
        for (std::size_t i = 0; i < count; ++i)
            xorByte(m_position + i, input[offset + i]);
        m_position += count;
        offset += count;
        if (m_position == m_rate) {
            permute(m_lanes);
            m_position = 0;
        }
    }
}

void KeccakSponge::finishAbsorbing()
{
    xorByte(m_position, m_domain);
    xorByte(m_rate - 1, 0x80);
    permute(m_lanes);
    m_position = 0;
    m_squeezing = true;
}

void KeccakSponge::squeeze(std::span<std::uint8_t> output)
{
    if (!m_squeezing)
        finishAbsorbing();
    std::size_t offset = 0;
    while (offset < output.size()) {
        if (m_position == m_rate) {
            permute(m_lanes);
            m_position = 0;
        }
        if (m_position == 0 && output.size() - offset >= m_rate) {
            std::memcpy(output.data() + offset, m_lanes.data(), m_rate);
            offset += m_rate;
            m_position = m_rate;
            continue;
        }
        std::size_t count = std::min(m_rate - m_position, output.size() - offset);
        for (std::size_t i = 0; i < count; ++i)
            output[offset + i] = byteAt(m_position + i);
        m_position += count;
        offset += count;
    }
}

} // namespace sorvanite
