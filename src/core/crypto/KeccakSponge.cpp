#include "crypto/KeccakSponge.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <openssl/crypto.h>
#include <stdexcept>

namespace sorvanite {
namespace {

static_assert(std::endian::native == std::endian::little, "lanes are loaded as little-endian words");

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

// Step pi moves lane (x, y) to (y, 2x + 3y).
constexpr std::array<unsigned, 25> makePiDestinations()
{
    std::array<unsigned, 25> destinations{};
    for (unsigned x = 0; x < 5; ++x) {
        for (unsigned y = 0; y < 5; ++y)
            destinations[x + 5 * y] = y + 5 * ((2 * x + 3 * y) % 5);
    }
    return destinations;
}

constexpr auto kRoundConstants = makeRoundConstants();
constexpr auto kRotations = makeRotations();
constexpr auto kPiDestinations = makePiDestinations();

static_assert(kRoundConstants[0] == 0x0000000000000001);
static_assert(kRoundConstants[1] == 0x0000000000008082);
static_assert(kRoundConstants[23] == 0x8000000080008008);
static_assert(kRotations[1] == 1 && kRotations[24] == 14);

} // namespace

KeccakSponge::KeccakSponge(std::size_t rate, std::uint8_t domain)
    : m_rate(rate)
    , m_domain(domain)
{
    if (rate == 0 || rate >= stateSize || rate % 8 != 0)
        throw std::invalid_argument("Keccak rate must be a multiple of 8 below 200");
}

KeccakSponge::~KeccakSponge() { OPENSSL_cleanse(m_lanes.data(), sizeof(m_lanes)); }

void KeccakSponge::permute(std::array<std::uint64_t, 25>& a)
{
    for (std::uint64_t roundConstant : kRoundConstants) {
        // theta
        std::array<std::uint64_t, 5> columns;
#pragma GCC unroll 5
        for (unsigned x = 0; x < 5; ++x)
            columns[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
        for (unsigned x = 0; x < 5; ++x) {
            std::uint64_t d = columns[(x + 4) % 5] ^ std::rotl(columns[(x + 1) % 5], 1);
#pragma GCC unroll 5
            for (unsigned y = 0; y < 25; y += 5)
                a[x + y] ^= d;
        }
        // rho and pi
        std::array<std::uint64_t, 25> b;
#pragma GCC unroll 25
        for (unsigned i = 0; i < 25; ++i)
            b[kPiDestinations[i]] = std::rotl(a[i], static_cast<int>(kRotations[i]));
        // chi
#pragma GCC unroll 5
        for (unsigned y = 0; y < 25; y += 5) {
#pragma GCC unroll 5
            for (unsigned x = 0; x < 5; ++x)
                a[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
        }
        // iota
        a[0] ^= roundConstant;
    }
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
