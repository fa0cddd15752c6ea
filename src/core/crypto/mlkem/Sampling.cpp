#include "crypto/mlkem/Sampling.h"

#include "crypto/CpuFeatures.h"
#include "crypto/KeccakLaneJob.h"
#include "crypto/Secret.h"
#include "crypto/Shake.h"
#include "crypto/ShakeX4.h"
#include "crypto/mlkem/Avx2Sampling.h"
#include "crypto/mlkem/ModularArithmetic.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>
#include <utility>

namespace sorvanite::mlkem::Sampling {
namespace {

constexpr std::size_t kLanes = KeccakX4::instances;
// Three SHAKE128 blocks (168 candidate pairs) usually give the 256 values; more follow one block
// at a time. Both sizes are multiples of the 3-byte sampling unit.
constexpr std::size_t kFirstUniformBlocks = 3;
constexpr std::size_t kPrfBytes = 64 * 2; // 64 eta bytes for eta = 2
constexpr std::size_t kSeedSize = 32;

// Calls batch(first, used) for groups of up to four items (a smaller group leaves lanes spare),
// and single(index) for a last item on its own, which a lone SHAKE does faster than a four-way
// permutation with three idle states.
template<typename Single, typename Batch>
void inBatches(std::size_t count, Single single, Batch batch)
{
    for (std::size_t first = 0; first < count; first += kLanes) {
        std::size_t used = std::min(kLanes, count - first);
        if (used == 1)
            single(first);
        else
            batch(first, used);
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

// SampleNTT(rho || first || second) as a lane job: three SHAKE128 blocks first, then one at a
// time, exactly as the single form squeezes and accepts them.
class UniformJob final : public KeccakLaneJob {
public:
    // Sets the sample up to fill `out`; `rho` must outlive the job.
    void prepare(Polynomial& out, ByteView rho, std::array<std::uint8_t, 2> indices)
    {
        m_out = &out;
        m_rho = rho;
        m_indices = indices;
    }

    void absorb(KeccakX4& state, std::size_t instance) override
    {
        if (m_started)
            return;
        const std::uint8_t padding[] = {Shake128X4::domain, 0x80};
        state.xorBytes(instance, 0, m_rho.first(kSeedSize));
        state.xorBytes(instance, kSeedSize, m_indices);
        state.xorBytes(instance, kSeedSize + m_indices.size(), ByteView(padding).first(1));
        state.xorBytes(instance, Shake128X4::rate - 1, ByteView(padding).last(1));
        m_started = true;
    }

    bool squeeze(const KeccakX4& state, std::size_t instance) override
    {
        constexpr std::size_t rate = Shake128X4::rate;
        if (m_blocks < kFirstUniformBlocks) {
            state.extractBytes(instance, std::span(m_buffer).subspan(m_blocks * rate, rate));
            if (++m_blocks < kFirstUniformBlocks)
                return false;
            m_count = acceptUniform(*m_out, 0, m_buffer);
        } else {
            state.extractBytes(instance, std::span(m_buffer).first(rate));
            m_count = acceptUniform(*m_out, m_count, ByteView(m_buffer).first(rate));
        }
        return m_count == Polynomial::degree;
    }

private:
    Polynomial* m_out = nullptr;
    ByteView m_rho;
    std::array<std::uint8_t, 2> m_indices{};
    std::array<std::uint8_t, kFirstUniformBlocks * Shake128X4::rate> m_buffer;
    std::size_t m_blocks = 0;
    std::size_t m_count = 0;
    bool m_started = false;
};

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

void uniform(std::span<Polynomial* const> out, ByteView rho, std::span<const std::array<std::uint8_t, 2>> indices,
             KeccakLaneJob* alongside)
{
    // Up to 16 samples (a whole ML-KEM-1024 matrix) per run of the lanes. With nothing alongside,
    // a last one on its own goes through a lone SHAKE, which is faster than four-way permutations
    // with three idle states.
    constexpr std::size_t kMostJobs = 16;
    std::size_t inLanes = out.size();
    if (!alongside && out.size() % kLanes == 1)
        inLanes -= 1;
    for (std::size_t first = 0; first < inLanes || alongside; first += kMostJobs) {
        std::array<UniformJob, kMostJobs> samples;
        std::array<KeccakLaneJob*, kMostJobs + 1> jobs;
        std::size_t count = 0;
        if (alongside)
            jobs[count++] = std::exchange(alongside, nullptr);
        for (std::size_t n = first; n < std::min(inLanes, first + kMostJobs); ++n) {
            samples[n - first].prepare(*out[n], rho, indices[n]);
            jobs[count++] = &samples[n - first];
        }
        KeccakLaneJob::runAll(std::span(jobs).first(count));
    }
    for (std::size_t n = inLanes; n < out.size(); ++n)
        uniform(*out[n], rho, indices[n][0], indices[n][1]);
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
