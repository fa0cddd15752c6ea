#include "crypto/mlkem/Avx2Sampling.h"

#include "crypto/CpuFeatures.h"

#if SORVANITE_AVX2_KERNELS

#include "crypto/mlkem/ModularArithmetic.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <immintrin.h>

SORVANITE_BEGIN_AVX2_CODE

namespace sorvanite::mlkem::Avx2Sampling {
namespace {

constexpr std::size_t kGroupBytes = 24;
constexpr std::size_t kGroupValues = 16;
constexpr std::size_t kLoadBytes = 28;

// For each 8-bit mask of accepted 16-bit lanes: the byte shuffle that moves those lanes, in order,
// to the front of a 128-bit half, and how many there are.
struct PackTable {
    std::array<std::array<std::uint8_t, 16>, 256> shuffles{};
    std::array<std::uint8_t, 256> counts{};
};

constexpr PackTable kPack = [] {
    PackTable table;
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned count = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (mask >> lane & 1) {
                table.shuffles[mask][2 * count] = static_cast<std::uint8_t>(2 * lane);
                table.shuffles[mask][2 * count + 1] = static_cast<std::uint8_t>(2 * lane + 1);
                ++count;
            }
        }
        for (unsigned rest = 2 * count; rest < 16; ++rest)
            table.shuffles[mask][rest] = 0x80; // zero
        table.counts[mask] = static_cast<std::uint8_t>(count);
    }
    return table;
}();

// The 16 candidates of 24 bytes, in order: lane 2i holds bytes 3i, 3i + 1 and lane 2i + 1 holds
// bytes 3i + 1, 3i + 2; the even lanes keep their low 12 bits, the odd lanes their high 12. Each
// 128-bit half loads 16 bytes (12 of them candidates), so the bytes read run 4 past the 24.
__m256i candidates(const std::uint8_t* bytes)
{
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 12));
    __m256i loaded = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, //
                                            0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    __m256i pairs = _mm256_shuffle_epi8(loaded, spread);
    __m256i low = _mm256_and_si256(pairs, _mm256_set1_epi16(0x0FFF));
    __m256i high = _mm256_srli_epi16(pairs, 4);
    return _mm256_blend_epi16(low, high, 0xAA);
}

void storeAccepted(std::int16_t* to, __m128i values, unsigned mask)
{
    __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPack.shuffles[mask].data()));
    __m128i packed = _mm_shuffle_epi8(values, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), packed);
}

// Writes the accepted candidates of the 24 bytes at `bytes`, in order, from `to` on (which must
// have room for 16) and returns how many there are.
std::size_t acceptGroup(std::int16_t* to, const std::uint8_t* bytes)
{
    __m256i values = candidates(bytes);
    __m256i accepted = _mm256_cmpgt_epi16(_mm256_set1_epi16(kQ), values);
    // One bit per lane: bits 0..7 for the low half, bits 16..23 for the high half.
    auto bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(accepted, accepted)));
    unsigned lowMask = bits & 0xFF;
    unsigned highMask = (bits >> 16) & 0xFF;
    storeAccepted(to, _mm256_castsi256_si128(values), lowMask);
    std::size_t lowCount = kPack.counts[lowMask];
    storeAccepted(to + lowCount, _mm256_extracti128_si256(values, 1), highMask);
    return lowCount + kPack.counts[highMask];
}

} // namespace

std::size_t acceptUniform(Polynomial& out, std::size_t& count, ByteView bytes)
{
    // A local count keeps the chain from one group to the next in a register. Groups whose 16
    // values surely fit go straight into `out`; near the end a group goes through `last` and only
    // what still fits is kept, as one candidate at a time would keep it.
    std::size_t filled = count;
    std::size_t position = 0;
    std::array<std::int16_t, kGroupValues> last;
    for (; filled < Polynomial::degree && position + kLoadBytes <= bytes.size(); position += kGroupBytes) {
        if (filled + kGroupValues <= Polynomial::degree) {
            filled += acceptGroup(out.coefficients.data() + filled, bytes.data() + position);
        } else {
            std::size_t kept = std::min(acceptGroup(last.data(), bytes.data() + position), Polynomial::degree - filled);
            std::copy_n(last.begin(), kept, out.coefficients.begin() + filled);
            filled += kept;
        }
    }
    count = filled;
    return position;
}

void centeredBinomial2(Polynomial& out, ByteView randomness)
{
    // Per 16 bytes (32 coefficients): each nibble of the pair sums holds x (bits 0-1) and y
    // (bits 2-3) of one coefficient, low nibble first; x + 3 - y in [1, 5] never borrows across
    // nibbles, and 3 comes off again once the nibbles are 16-bit lanes.
    const __m128i pairBits = _mm_set1_epi8(0x55);
    const __m128i lowBits = _mm_set1_epi8(0x33);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m256i three = _mm256_set1_epi16(3);
    for (std::size_t offset = 0; offset < 128; offset += 16) {
        __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(randomness.data() + offset));
        __m128i sums = _mm_add_epi8(_mm_and_si128(bits, pairBits), _mm_and_si128(_mm_srli_epi16(bits, 1), pairBits));
        __m128i x = _mm_and_si128(sums, lowBits);
        __m128i y = _mm_and_si128(_mm_srli_epi16(sums, 2), lowBits);
        __m128i shifted = _mm_sub_epi8(_mm_add_epi8(x, lowBits), y);
        __m128i low = _mm_and_si128(shifted, nibble);
        __m128i high = _mm_and_si128(_mm_srli_epi16(shifted, 4), nibble);
        __m256i first = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(low, high));
        __m256i second = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(low, high));
        std::int16_t* to = out.coefficients.data() + 2 * offset;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_sub_epi16(first, three));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 16), _mm256_sub_epi16(second, three));
    }
}

} // namespace sorvanite::mlkem::Avx2Sampling

SORVANITE_END_AVX2_CODE

#endif
