#include "crypto/KeccakX4.h"

#include "crypto/CpuFeatures.h"
#include "crypto/KeccakRounds.h"

#include <openssl/crypto.h>

namespace sorvanite {
namespace {

void permutePortable(std::array<KeccakX4::Lane, 25>& lanes) { KeccakRounds::permute(lanes); }

#if defined(__x86_64__) && defined(__GNUC__)
// The same rounds, compiled for AVX2: each lane operation is one instruction on all four states.
[[gnu::target("avx2")]] void permuteAvx2(std::array<KeccakX4::Lane, 25>& lanes) { KeccakRounds::permute(lanes); }
#endif

} // namespace

KeccakX4::~KeccakX4() { OPENSSL_cleanse(m_lanes.data(), sizeof(m_lanes)); }

void KeccakX4::xorBytes(std::size_t instance, std::size_t offset, ByteView bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::size_t index = offset + i;
        m_lanes[index / 8][instance] ^= std::uint64_t{bytes[i]} << (8 * (index % 8));
    }
}

void KeccakX4::extractBytes(std::size_t instance, std::span<std::uint8_t> out) const
{
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(m_lanes[i / 8][instance] >> (8 * (i % 8)));
}

void KeccakX4::permute()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (CpuFeatures::avx2()) {
        permuteAvx2(m_lanes);
        return;
    }
#endif
    permutePortable(m_lanes);
}

} // namespace sorvanite
