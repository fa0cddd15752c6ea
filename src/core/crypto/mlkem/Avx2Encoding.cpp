#include "crypto/mlkem/Avx2Encoding.h"

#include "crypto/CpuFeatures.h"

#if SORVANITE_AVX2_KERNELS

#include "crypto/mlkem/ModularArithmetic.h"

#include <immintrin.h>

SORVANITE_BEGIN_AVX2_CODE

namespace sorvanite::mlkem::Avx2Encoding {

bool decode12(Polynomial& p, ByteView in)
{
    // 24 bytes give 16 values: the low 128-bit half takes bytes 0..15 (it uses 0..11) and the high
    // half bytes 8..23 (it uses 12..23, at 4..15), so no load passes the group's end. Lane 2i then
    // holds the two bytes that carry value 2i in its low 12 bits, lane 2i + 1 those that carry
    // value 2i + 1 in its high 12 bits.
    const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, //
                                            4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
    const __m256i lowBits = _mm256_set1_epi16(0x0FFF);
    const __m256i largestBelowQ = _mm256_set1_epi16(kQ - 1);
    __m256i tooLarge = _mm256_setzero_si256();
    for (std::size_t group = 0; group < Polynomial::degree / 16; ++group) {
        const std::uint8_t* from = in.data() + 24 * group;
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8));
        __m256i pairs = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), spread);
        __m256i values = _mm256_blend_epi16(_mm256_and_si256(pairs, lowBits), _mm256_srli_epi16(pairs, 4), 0xAA);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p.coefficients.data() + 16 * group), values);
        tooLarge = _mm256_or_si256(tooLarge, _mm256_cmpgt_epi16(values, largestBelowQ));
    }
    return _mm256_testz_si256(tooLarge, tooLarge);
}

} // namespace sorvanite::mlkem::Avx2Encoding

SORVANITE_END_AVX2_CODE

#endif
