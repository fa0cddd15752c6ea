#include "crypto/mlkem/Sampling.h"

#include "crypto/CpuFeatures.h"
#include "crypto/Secret.h"
#include "crypto/Shake.h"
#include "crypto/ShakeX4.h"
#include "crypto/mlkem/Avx2Sampling.h"
#include "crypto/mlkem/ModularArithmetic.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

namespace sorvanite::mlkem::Sampling {
namespace {

constexpr std::size_t kLanes = KeccakX4::instances;
// Three SHAKE128 blocks (168 candidate pairs) usually give the 256 values; more follow one block
// at a time. Both sizes are multiples of the 3-byte sampling unit.
constexpr std::size_t kFirstUniformBlocks = 3;
constexpr std::size_t kPrfBytes = 64 * 2; // 64 eta bytes for eta = 2
constexpr std::size_t kSeedSize = 32;

// Calls batch(first, used) for groups of four items (a group of three leaves a spare lane), and
// single(index) for a remainder of one or two, which a lone SHAKE does faster.
template<typename Single, typename Batch>
void inBatches(std::size_t count, Single single, Batch batch)
{
    for (std::size_t first = 0; first < count; first += kLanes) {
        std::size_t used = std::min(kLanes, count - first);
        if (used <= 2) {
            for (std::size_t n = first; n < count; ++n)
                single(n);
        } else {
            batch(first, used);
        }
    }
}

// The input bytes of lane n: prefix || suffix[n], for each of the four lanes.
template<std::size_t PrefixSize, std::size_t SuffixSize>
struct LaneInputs {
    std::array<std::array<std::uint8_t, PrefixSize + SuffixSize>, kLanes> bytes;

    LaneInputs(ByteView prefix, const std::array<std::array<std::uint8_t, SuffixSize>, kLanes>& suffixes)
    {
        for (std::size_t n = 0; n < kLanes; ++n) {
            std::ranges::copy(prefix.first(PrefixSize), bytes[n].begin());
            std::ranges::copy(suffixes[n], bytes[n].begin() + PrefixSize);
        }
    }
    ~LaneInputs() { OPENSSL_cleanse(bytes.data(), sizeof(bytes)); }

    std::array<ByteView, kLanes> views() const { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }
};

// A null output marks a spare lane: its input repeats another lane's, and its output is dropped.
void uniformBatch(const std::array<Polynomial*, kLanes>& out, ByteView rho,
                  const std::array<std::array<std::uint8_t, 2>, kLanes>& indices)
{
    LaneInputs<kSeedSize, 2> inputs(rho, indices);
    Shake128X4 xof(inputs.views());
    std::array<std::array<std::uint8_t, kFirstUniformBlocks * Shake128X4::rate>, kLanes> buffers;
    for (std::size_t block = 0; block < kFirstUniformBlocks; ++block) {
        std::size_t offset = block * Shake128X4::rate;
        xof.squeezeBlock({std::span(buffers[0]).subspan(offset), std::span(buffers[1]).subspan(offset),
                          std::span(buffers[2]).subspan(offset), std::span(buffers[3]).subspan(offset)});
    }
    std::array<std::size_t, kLanes> counts{};
    bool done = true;
    for (std::size_t n = 0; n < kLanes; ++n) {
        counts[n] = out[n] ? acceptUniform(*out[n], 0, buffers[n]) : Polynomial::degree;
        done = done && counts[n] == Polynomial::degree;
    }
    while (!done) {
        xof.squeezeBlock({buffers[0], buffers[1], buffers[2], buffers[3]});
        done = true;
        for (std::size_t n = 0; n < kLanes; ++n) {
            if (counts[n] < Polynomial::degree)
                counts[n] = acceptUniform(*out[n], counts[n], ByteView(buffers[n]).first(Shake128X4::rate));
            done = done && counts[n] == Polynomial::degree;
        }
    }
}

void centeredBinomial2Batch(const std::array<Polynomial*, kLanes>& out, ByteView seed,
                            const std::array<std::array<std::uint8_t, 1>, kLanes>& nonces)
{
    LaneInputs<kSeedSize, 1> inputs(seed, nonces);
    Shake256X4 prf(inputs.views());
    Secret<std::array<std::array<std::uint8_t, kPrfBytes>, kLanes>> randomness;
    ShakeX4<Shake256X4::rate>::Outputs outputs;
    for (std::size_t n = 0; n < kLanes; ++n)
        outputs[n] = out[n] ? std::span<std::uint8_t>(randomness.get()[n]) : std::span<std::uint8_t>();
    prf.squeezeBlock(outputs);
    for (std::size_t n = 0; n < kLanes; ++n) {
        if (out[n])
            centeredBinomial2FromBytes(*out[n], randomness.get()[n]);
    }
}

} // namespace

std::size_t acceptUniform(Polynomial& out, std::size_t count, ByteView bytes)
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            bytes = bytes.subspan(Avx2Sampling::acceptUniform(out, count, bytes));
    }
    for (std::size_t position = 0; position + 3 <= bytes.size() && count < Polynomial::degree; position += 3) {
        auto low = static_cast<std::int16_t>(bytes[position] | ((bytes[position + 1] & 0x0F) << 8));
        auto high = static_cast<std::int16_t>((bytes[position + 1] >> 4) | (bytes[position + 2] << 4));
        if (low < kQ)
            out[count++] = low;
        if (high < kQ && count < Polynomial::degree)
            out[count++] = high;
    }
    return count;
}

void centeredBinomial2FromBytes(Polynomial& out, ByteView randomness)
{
    // Coefficient i is (b[4i] + b[4i+1]) - (b[4i+2] + b[4i+3]) over the little-endian bits b.
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Sampling::centeredBinomial2(out, randomness);
    }
    for (std::size_t word = 0; word < kPrfBytes / 4; ++word) {
        std::uint32_t bits;
        std::memcpy(&bits, randomness.data() + 4 * word, 4);
        std::uint32_t pairSums = (bits & 0x55555555u) + ((bits >> 1) & 0x55555555u);
        for (std::size_t k = 0; k < 8; ++k) {
            auto x = static_cast<std::int16_t>((pairSums >> (4 * k)) & 3);
            auto y = static_cast<std::int16_t>((pairSums >> (4 * k + 2)) & 3);
            out[8 * word + k] = static_cast<std::int16_t>(x - y);
        }
    }
}

void uniform(Polynomial& out, ByteView rho, std::uint8_t first, std::uint8_t second)
{
    Shake128 xof;
    xof.absorb(rho);
    const std::uint8_t indices[2] = {first, second};
    xof.absorb(indices);

    std::array<std::uint8_t, kFirstUniformBlocks * Shake128::rate> buffer;
    xof.squeeze(buffer);
    std::size_t count = acceptUniform(out, 0, buffer);
    while (count < Polynomial::degree) {
        auto block = std::span(buffer).first(Shake128::rate);
        xof.squeeze(block);
        count = acceptUniform(out, count, block);
    }
}

void uniform(std::span<Polynomial* const> out, ByteView rho, std::span<const std::array<std::uint8_t, 2>> indices)
{
    inBatches(
        out.size(), [&](std::size_t n) { uniform(*out[n], rho, indices[n][0], indices[n][1]); },
        [&](std::size_t first, std::size_t used) {
            std::array<Polynomial*, kLanes> lanes;
            std::array<std::array<std::uint8_t, 2>, kLanes> laneIndices;
            for (std::size_t n = 0; n < kLanes; ++n) {
                lanes[n] = n < used ? out[first + n] : nullptr;
                laneIndices[n] = indices[first + std::min(n, used - 1)];
            }
            uniformBatch(lanes, rho, laneIndices);
        });
}

void centeredBinomial2(Polynomial& out, ByteView seed, std::uint8_t nonce)
{
    Secret<std::array<std::uint8_t, kPrfBytes>> randomness;
    Shake256 prf;
    prf.absorb(seed);
    prf.absorb(ByteView(&nonce, 1));
    prf.squeeze(randomness.get());
    centeredBinomial2FromBytes(out, randomness.get());
}

void centeredBinomial2(std::span<Polynomial* const> out, ByteView seed, std::uint8_t firstNonce)
{
    auto nonce = [&](std::size_t n) { return static_cast<std::uint8_t>(firstNonce + n); };
    inBatches(
        out.size(), [&](std::size_t n) { centeredBinomial2(*out[n], seed, nonce(n)); },
        [&](std::size_t first, std::size_t used) {
            std::array<Polynomial*, kLanes> lanes;
            std::array<std::array<std::uint8_t, 1>, kLanes> nonces;
            for (std::size_t n = 0; n < kLanes; ++n) {
                lanes[n] = n < used ? out[first + n] : nullptr;
                nonces[n] = {nonce(first + std::min(n, used - 1))};
            }
            centeredBinomial2Batch(lanes, seed, nonces);
        });
}

} // namespace sorvanite::mlkem::Sampling
