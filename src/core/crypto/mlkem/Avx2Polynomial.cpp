#include "crypto/mlkem/Avx2Polynomial.h"

#include "crypto/CpuFeatures.h"

#if SORVANITE_AVX2_KERNELS

#include "crypto/mlkem/ModularArithmetic.h"
#include "crypto/mlkem/NttConstants.h"

#include <array>
#include <cstdint>
#include <immintrin.h>

SORVANITE_BEGIN_AVX2_CODE

namespace sorvanite::mlkem::Avx2Polynomial {
namespace {

// The helpers are forced inline so that vectors passed by reference stay in registers.

using NttConstants::kZetas;
using Vector = __m256i;
constexpr std::size_t kLanes = 16;
constexpr std::size_t kVectors = Polynomial::degree / kLanes;

// A constant for every lane, and the same constant times q^-1 mod 2^16, so a Montgomery product
// by it needs one multiplication less.
struct Multiplier {
    Vector value;
    Vector timesQInverse;
};

constexpr std::int16_t timesQInverse(std::int16_t value)
{
    return multiplyLow(value, static_cast<std::int16_t>(kQInverseModR));
}

// Lane-wise constants laid out as loaded: 16 lanes per vector, one vector per pair of vectors of a
// polynomial.
using LaneTable = std::array<std::array<std::int16_t, kLanes>, Polynomial::degree / (2 * kLanes)>;

struct LaneZetas {
    LaneTable value;
    LaneTable timesQInverse;
};

// The zetas of the three layers inside a vector pair (see shuffle128/64/32): pair p covers
// coefficients 32p .. 32p + 31, and after the shuffles lane l faces block l / groupSize of the
// pair in its layer. `index(p, block)` picks the zeta of that block.
template<typename Index>
constexpr LaneZetas laneZetas(unsigned groupSize, Index index)
{
    LaneZetas table{};
    for (unsigned p = 0; p < table.value.size(); ++p) {
        for (unsigned lane = 0; lane < kLanes; ++lane) {
            table.value[p][lane] = kZetas[index(p, lane / groupSize)];
            table.timesQInverse[p][lane] = timesQInverse(table.value[p][lane]);
        }
    }
    return table;
}

// Forward: blocks are numbered from the start of the layer's zetas (16, 32 and 64).
constexpr LaneZetas kForward8 = laneZetas(8, [](unsigned p, unsigned block) { return 16 + 2 * p + block; });
constexpr LaneZetas kForward4 = laneZetas(4, [](unsigned p, unsigned block) { return 32 + 4 * p + block; });
constexpr LaneZetas kForward2 = laneZetas(2, [](unsigned p, unsigned block) { return 64 + 8 * p + block; });
// Inverse: the same blocks take the zetas from the top of each layer down.
constexpr LaneZetas kInverse8 = laneZetas(8, [](unsigned p, unsigned block) { return 31 - (2 * p + block); });
constexpr LaneZetas kInverse4 = laneZetas(4, [](unsigned p, unsigned block) { return 63 - (4 * p + block); });
constexpr LaneZetas kInverse2 = laneZetas(2, [](unsigned p, unsigned block) { return 127 - (8 * p + block); });

// The gammas of the base-case products, one per coefficient pair, in the even lanes; the odd
// lanes are zero so a pairwise multiply-add picks out the even lane's product.
constexpr std::array<std::array<std::int16_t, kLanes>, kVectors> kGammaLanes = [] {
    std::array<std::array<std::int16_t, kLanes>, kVectors> table{};
    for (unsigned v = 0; v < kVectors; ++v) {
        for (unsigned pair = 0; pair < kLanes / 2; ++pair)
            table[v][2 * pair] = NttConstants::kGammas[v * kLanes / 2 + pair];
    }
    return table;
}();

[[gnu::always_inline]] inline
Vector broadcast(std::int16_t value)
{
    return _mm256_set1_epi16(value);
}

[[gnu::always_inline]] inline
Vector load(const std::int16_t* from)
{
    return _mm256_loadu_si256(reinterpret_cast<const Vector*>(from));
}

[[gnu::always_inline]] inline
void store(std::int16_t* to, Vector value)
{
    _mm256_storeu_si256(reinterpret_cast<Vector*>(to), value);
}

[[gnu::always_inline]] inline
Multiplier multiplier(std::int16_t value)
{
    return {broadcast(value), broadcast(timesQInverse(value))};
}

[[gnu::always_inline]] inline
Multiplier laneMultiplier(const LaneZetas& table, unsigned p)
{
    return {load(table.value[p].data()), load(table.timesQInverse[p].data())};
}

// montgomeryMultiply lane by lane: high(a b) - high(low(a b q^-1) q).
[[gnu::always_inline]] inline
Vector montgomeryMultiply(Vector a, const Multiplier& b)
{
    Vector t = _mm256_mullo_epi16(a, b.timesQInverse);
    return _mm256_sub_epi16(_mm256_mulhi_epi16(a, b.value), _mm256_mulhi_epi16(t, broadcast(kQ)));
}

// barrettReduce lane by lane.
[[gnu::always_inline]] inline
Vector barrettReduce(Vector a)
{
    Vector high = _mm256_mulhi_epi16(a, broadcast(static_cast<std::int16_t>(kBarrettMultiplier)));
    Vector quotient = _mm256_srai_epi16(_mm256_add_epi16(high, broadcast(1 << 9)), 10);
    return _mm256_sub_epi16(a, _mm256_mullo_epi16(quotient, broadcast(kQ)));
}

// montgomeryReduce of the 32-bit lanes, left in the low (even) 16-bit half of each; the odd
// halves are garbage. a - t q has zero low half, so its high half is high(a) - high(t q).
[[gnu::always_inline]] inline
Vector montgomeryReduce32(Vector a)
{
    Vector t = _mm256_mullo_epi16(a, broadcast(static_cast<std::int16_t>(kQInverseModR)));
    return _mm256_sub_epi16(_mm256_srai_epi32(a, 16), _mm256_mulhi_epi16(t, broadcast(kQ)));
}

[[gnu::always_inline]] inline
void forwardButterfly(Vector& low, Vector& high, const Multiplier& zeta)
{
    Vector t = montgomeryMultiply(high, zeta);
    high = _mm256_sub_epi16(low, t);
    low = _mm256_add_epi16(low, t);
}

[[gnu::always_inline]] inline
void inverseButterfly(Vector& low, Vector& high, const Multiplier& zeta)
{
    Vector t = low;
    low = barrettReduce(_mm256_add_epi16(t, high));
    high = montgomeryMultiply(_mm256_sub_epi16(high, t), zeta);
}

// The 2x2 transposes that bring the halves of one butterfly layer into two vectors. Each is its
// own inverse. On a pair (a, b) of consecutive vectors, shuffle128 pairs coefficient i with i + 8,
// then shuffle64 pairs i with i + 4, then shuffle32 pairs i with i + 2.
[[gnu::always_inline]] inline
void shuffle128(Vector& x, Vector& y)
{
    // Inserts and extracts of halves: cheaper than a two-source permute on several CPUs.
    Vector low = _mm256_inserti128_si256(x, _mm256_castsi256_si128(y), 1);
    y = _mm256_inserti128_si256(y, _mm256_extracti128_si256(x, 1), 0);
    x = low;
}

[[gnu::always_inline]] inline
void shuffle64(Vector& x, Vector& y)
{
    Vector low = _mm256_unpacklo_epi64(x, y);
    y = _mm256_unpackhi_epi64(x, y);
    x = low;
}

[[gnu::always_inline]] inline
void shuffle32(Vector& x, Vector& y)
{
    Vector low = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xAA);
    y = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0xAA);
    x = low;
}

// The layers with lengths 8, 4 and 2 on coefficients 32p .. 32p + 31, then the final Barrett
// reduction.
[[gnu::always_inline]] inline
void forwardInnerLayers(Vector& a, Vector& b, unsigned p)
{
    shuffle128(a, b);
    forwardButterfly(a, b, laneMultiplier(kForward8, p));
    shuffle64(a, b);
    forwardButterfly(a, b, laneMultiplier(kForward4, p));
    shuffle32(a, b);
    forwardButterfly(a, b, laneMultiplier(kForward2, p));
    a = barrettReduce(a);
    b = barrettReduce(b);
    shuffle32(a, b);
    shuffle64(a, b);
    shuffle128(a, b);
}

[[gnu::always_inline]] inline
void inverseInnerLayers(Vector& a, Vector& b, unsigned p)
{
    shuffle128(a, b);
    shuffle64(a, b);
    shuffle32(a, b);
    inverseButterfly(a, b, laneMultiplier(kInverse2, p));
    shuffle32(a, b);
    inverseButterfly(a, b, laneMultiplier(kInverse4, p));
    shuffle64(a, b);
    inverseButterfly(a, b, laneMultiplier(kInverse8, p));
    shuffle128(a, b);
}

// Loads vectors first, first + stride, first + 2 stride and first + 3 stride of `f`, applies
// `body` to them and stores them back.
template<typename Body>
[[gnu::always_inline]] inline
void withFourVectors(std::int16_t* f, unsigned first, unsigned stride, Body body)
{
    Vector v[4];
    for (unsigned j = 0; j < 4; ++j)
        v[j] = load(f + (first + stride * j) * kLanes);
    body(v);
    for (unsigned j = 0; j < 4; ++j)
        store(f + (first + stride * j) * kLanes, v[j]);
}

} // namespace

void ntt(Polynomial& p)
{
    std::int16_t* f = p.coefficients.data();
    // Layers 128 and 64 on vectors i, i + 4, i + 8, i + 12.
    for (unsigned i = 0; i < 4; ++i) {
        withFourVectors(f, i, 4, [](Vector (&v)[4]) {
            forwardButterfly(v[0], v[2], multiplier(kZetas[1]));
            forwardButterfly(v[1], v[3], multiplier(kZetas[1]));
            forwardButterfly(v[0], v[1], multiplier(kZetas[2]));
            forwardButterfly(v[2], v[3], multiplier(kZetas[3]));
        });
    }
    // Layers 32 and 16 on vectors 4i .. 4i + 3, then the layers inside each pair of them.
    for (unsigned i = 0; i < 4; ++i) {
        withFourVectors(f, 4 * i, 1, [i](Vector (&v)[4]) {
            forwardButterfly(v[0], v[2], multiplier(kZetas[4 + i]));
            forwardButterfly(v[1], v[3], multiplier(kZetas[4 + i]));
            forwardButterfly(v[0], v[1], multiplier(kZetas[8 + 2 * i]));
            forwardButterfly(v[2], v[3], multiplier(kZetas[9 + 2 * i]));
            forwardInnerLayers(v[0], v[1], 2 * i);
            forwardInnerLayers(v[2], v[3], 2 * i + 1);
        });
    }
}

void inverseNtt(Polynomial& p)
{
    std::int16_t* f = p.coefficients.data();
    // The layers inside each pair of vectors, then layers 16 and 32 on vectors 4i .. 4i + 3.
    for (unsigned i = 0; i < 4; ++i) {
        withFourVectors(f, 4 * i, 1, [i](Vector (&v)[4]) {
            inverseInnerLayers(v[0], v[1], 2 * i);
            inverseInnerLayers(v[2], v[3], 2 * i + 1);
            inverseButterfly(v[0], v[1], multiplier(kZetas[15 - 2 * i]));
            inverseButterfly(v[2], v[3], multiplier(kZetas[14 - 2 * i]));
            inverseButterfly(v[0], v[2], multiplier(kZetas[7 - i]));
            inverseButterfly(v[1], v[3], multiplier(kZetas[7 - i]));
        });
    }
    // Layers 64 and 128 on vectors i, i + 4, i + 8, i + 12, and the final scaling.
    for (unsigned i = 0; i < 4; ++i) {
        withFourVectors(f, i, 4, [](Vector (&v)[4]) {
            inverseButterfly(v[0], v[1], multiplier(kZetas[3]));
            inverseButterfly(v[2], v[3], multiplier(kZetas[2]));
            inverseButterfly(v[0], v[2], multiplier(kZetas[1]));
            inverseButterfly(v[1], v[3], multiplier(kZetas[1]));
            const Multiplier scale = multiplier(NttConstants::kInverseScale);
            for (Vector& vector : v)
                vector = montgomeryMultiply(vector, scale);
        });
    }
}

void setDotProduct(Polynomial& out, std::span<const Polynomial> left, std::span<const Polynomial> right)
{
    // Per 32-bit lane (one coefficient pair): a0 b0, a1 b1 and a0 b1 + a1 b0, summed over the
    // terms exactly as the portable code sums them, by pairwise multiply-adds against b with its
    // odd lanes cleared, its even lanes cleared, and its lanes swapped within each pair.
    const Vector evenMask = _mm256_set1_epi32(0x0000FFFF);
    const Vector swapPairs = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7,
                                              4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    for (std::size_t v = 0; v < kVectors; ++v) {
        Vector even = _mm256_setzero_si256();
        Vector oddOdd = _mm256_setzero_si256();
        Vector odd = _mm256_setzero_si256();
        for (std::size_t term = 0; term < left.size(); ++term) {
            Vector a = load(left[term].coefficients.data() + v * kLanes);
            Vector b = load(right[term].coefficients.data() + v * kLanes);
            even = _mm256_add_epi32(even, _mm256_madd_epi16(a, _mm256_and_si256(b, evenMask)));
            oddOdd = _mm256_add_epi32(oddOdd, _mm256_madd_epi16(a, _mm256_andnot_si256(evenMask, b)));
            odd = _mm256_add_epi32(odd, _mm256_madd_epi16(a, _mm256_shuffle_epi8(b, swapPairs)));
        }
        Vector twisted = _mm256_madd_epi16(montgomeryReduce32(oddOdd), load(kGammaLanes[v].data()));
        Vector evenResult = montgomeryReduce32(_mm256_add_epi32(even, twisted));
        Vector oddResult = montgomeryReduce32(odd);
        store(out.coefficients.data() + v * kLanes,
              _mm256_blend_epi16(evenResult, _mm256_slli_epi32(oddResult, 16), 0xAA));
    }
}

void toMontgomery(Polynomial& p)
{
    const Multiplier rSquared = multiplier(NttConstants::kRSquared);
    for (std::size_t v = 0; v < kVectors; ++v) {
        std::int16_t* at = p.coefficients.data() + v * kLanes;
        store(at, montgomeryMultiply(load(at), rSquared));
    }
}

void add(Polynomial& p, const Polynomial& other)
{
    for (std::size_t v = 0; v < kVectors; ++v) {
        std::int16_t* at = p.coefficients.data() + v * kLanes;
        store(at, _mm256_add_epi16(load(at), load(other.coefficients.data() + v * kLanes)));
    }
}

void subtractFrom(Polynomial& p, const Polynomial& other)
{
    for (std::size_t v = 0; v < kVectors; ++v) {
        std::int16_t* at = p.coefficients.data() + v * kLanes;
        store(at, _mm256_sub_epi16(load(other.coefficients.data() + v * kLanes), load(at)));
    }
}

void makeCanonical(Polynomial& p)
{
    for (std::size_t v = 0; v < kVectors; ++v) {
        std::int16_t* at = p.coefficients.data() + v * kLanes;
        Vector r = barrettReduce(load(at));
        store(at, _mm256_add_epi16(r, _mm256_and_si256(_mm256_srai_epi16(r, 15), broadcast(kQ))));
    }
}

} // namespace sorvanite::mlkem::Avx2Polynomial

SORVANITE_END_AVX2_CODE

#endif
