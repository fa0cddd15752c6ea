#include "crypto/KeccakX4.h"

#include "crypto/CpuFeatures.h"
#include "crypto/KeccakRounds.h"

#include <bit>
#include <cstring>
#include <openssl/crypto.h>

namespace sorvanite {
namespace {

static_assert(std::endian::native == std::endian::little, "lanes hold their bytes little-endian");

// Without AVX2 the four states go through the one-state permutation in turn: narrower vectors
// would be slower than that.
void permutePortable(std::array<KeccakX4::Lane, 25>& lanes)
{
    for (std::size_t instance = 0; instance < KeccakX4::instances; ++instance) {
        std::array<std::uint64_t, 25> state;
        for (std::size_t i = 0; i < state.size(); ++i)
            state[i] = lanes[i][instance];
        KeccakRounds::permute(state);
        for (std::size_t i = 0; i < state.size(); ++i)
            lanes[i][instance] = state[i];
        OPENSSL_cleanse(state.data(), sizeof(state));
    }
}

#if SORVANITE_AVX2_KERNELS
// The same rounds, compiled for AVX2: each lane operation is one instruction on all four states.
[[gnu::target("avx2")]] void permuteAvx2(std::array<KeccakX4::Lane, 25>& lanes) { KeccakRounds::permute(lanes); }

// And for AVX-512VL on the same 256-bit vectors: the compiler folds chi's and-not-xor and theta's
// five-way xor into three-input logic instructions and each rotation into one, about half the
// instructions of the AVX2 form.
[[gnu::target("avx2,avx512f,avx512vl")]] void permuteAvx512(std::array<KeccakX4::Lane, 25>& lanes)
{
    KeccakRounds::permute(lanes);
}
#endif

} // namespace

KeccakX4::~KeccakX4() { OPENSSL_cleanse(m_lanes.data(), sizeof(m_lanes)); }

void KeccakX4::xorBytes(std::size_t instance, std::size_t offset, ByteView bytes)
{
    std::size_t i = 0;
    // Whole words where the bytes start on a lane, then byte by byte.
    for (; offset % 8 == 0 && i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        m_lanes[(offset + i) / 8][instance] ^= word;
    }
    for (; i < bytes.size(); ++i) {
        std::size_t index = offset + i;
        m_lanes[index / 8][instance] ^= std::uint64_t{bytes[i]} << (8 * (index % 8));
    }
}

void KeccakX4::extractBytes(std::size_t instance, std::span<std::uint8_t> out) const
{
    std::size_t i = 0;
    for (; i + 8 <= out.size(); i += 8) {
        std::uint64_t word = m_lanes[i / 8][instance];
        std::memcpy(out.data() + i, &word, 8);
    }
    for (; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(m_lanes[i / 8][instance] >> (8 * (i % 8)));
}

void KeccakX4::clear(std::size_t instance)
{
    for (auto& lane : m_lanes)
        lane[instance] = 0;
}

void KeccakX4::permute()
{
#if SORVANITE_AVX2_KERNELS
    if (CpuFeatures::avx512()) {
        permuteAvx512(m_lanes);
        return;
    }
    if (CpuFeatures::avx2()) {
        permuteAvx2(m_lanes);
        return;
    }
#endif
    permutePortable(m_lanes);
}

} // namespace sorvanite
