/*
 * Checks the ML-KEM number arithmetic against slow reference versions written in wide integers.
 * Compression, Barrett reduction and canonical reduction are compared over their whole input
 * ranges, while the Montgomery functions are sampled in steps. Polynomial products and bit packing
 * are compared with schoolbook multiplication and with a loop that places one bit at a time. The
 * helpers return canonical coefficients in 0..q-1, so results from the fast code must pass through
 * makeCanonical before the two sides can be compared for equality.
 */
#include "CryptoTestData.h"
#include "crypto/mlkem/Encoding.h"
#include "crypto/mlkem/ModularArithmetic.h"
#include "crypto/mlkem/Polynomial.h"

#include <gtest/gtest.h>
#include <limits>

namespace sorvanite::mlkem {
namespace {

// The remainder in C++ takes the sign of the dividend, so q is added and reduced again to land in
// 0..q-1: mod(-1) is (-1 + 3329) % 3329 = 3328.
std::int64_t mod(std::int64_t value) { return ((value % kQ) + kQ) % kQ; }

// Goes through the whole domain of compress and then of decompress for one width D. A failed
// ASSERT returns from this helper only, so the caller still runs the widths that follow.
template<unsigned D>
void expectCompressionExact()
{
    // The final % 2^D wraps the top of the range back to 0. With D = 1, x = 832 gives 6657 / 6658
    // = 0, x = 833 gives 6661 / 6658 = 1, and x = 2497 gives 13317 / 6658 = 2, which wraps to 0.
    for (std::int16_t x = 0; x < kQ; ++x) {
        // round(2^d x / q), halves rounded up, by exact integer arithmetic.
        auto expected = static_cast<std::uint16_t>(((std::int64_t{x} << (D + 1)) + kQ) / (2 * kQ) % (1 << D));
        ASSERT_EQ(compress<D>(x), expected) << "d=" << D << " x=" << x;
    }
    for (std::uint16_t y = 0; y < (1u << D); ++y) {
        // This is q * y / 2^D rounded to nearest, with numerator and denominator doubled so that
        // the added half stays an integer. With D = 1 and y = 1 it is (6658 + 2) / 4 = 1665.
        auto expected = static_cast<std::int16_t>((std::int64_t{y} * kQ * 2 + (1 << D)) / (2 << D));
        ASSERT_EQ(decompress<D>(y), expected) << "d=" << D << " y=" << y;
    }
}

TEST(MlKemArithmetic, CompressionIsExactForEveryInput)
{
    expectCompressionExact<1>();
    expectCompressionExact<4>();
    expectCompressionExact<5>();
    expectCompressionExact<10>();
    expectCompressionExact<11>();
}

TEST(MlKemArithmetic, BarrettAndCanonicalReductionForEverySixteenBitValue)
{
    // The counter is an int because an int16_t can't exceed its own maximum, so the loop would not
    // end.
    for (int a = std::numeric_limits<std::int16_t>::min(); a <= std::numeric_limits<std::int16_t>::max(); ++a) {
        auto value = static_cast<std::int16_t>(a);
        std::int16_t reduced = barrettReduce(value);
        ASSERT_EQ(mod(reduced), mod(a)) << a;
        // The Barrett result is centred around zero, within -1664..1664, and may be negative. That
        // is why the line above compares it through mod, while canonical must equal the residue in
        // 0..q-1 directly.
        ASSERT_LE(std::abs(reduced), (kQ - 1) / 2) << a;
        ASSERT_EQ(canonical(value), mod(a)) << a;
    }
}

TEST(MlKemArithmetic, MontgomeryReductionOverItsWholeInputRange)
{
    const std::int64_t bound = std::int64_t{kQ} << 15;
    // By Fermat's little theorem R^(q-2) is the inverse of R modulo the prime q, so the expected
    // value a * R^-1 comes from plain modular arithmetic and not from the reduction being tested.
    const std::int64_t rInverse = powerModQ(kR % kQ, kQ - 2);
    // The range holds about 218 million values, so a stride of 997 samples roughly 219,000 of
    // them. Both ends of the range are exclusive.
    for (std::int64_t a = -bound + 1; a < bound; a += 997) {
        std::int16_t reduced = montgomeryReduce(static_cast<std::int32_t>(a));
        ASSERT_EQ(mod(reduced), mod(a * rInverse)) << a;
        ASSERT_LT(std::abs(reduced), kQ) << a;
    }
}

TEST(MlKemArithmetic, MontgomeryMultiplicationOnSixteenBitHalves)
{
    const std::int64_t bound = std::int64_t{kQ} << 15;
    const std::int64_t rInverse = powerModQ(kR % kQ, kQ - 2);
    // A stride of 37 gives 180 values of b, each combined with the full 16-bit range of a. The
    // factor b must stay below q in absolute value, but a need not be reduced.
    for (int b = -kQ + 1; b < kQ; b += 37) {
        for (int a = std::numeric_limits<std::int16_t>::min(); a <= std::numeric_limits<std::int16_t>::max(); ++a) {
            if (std::abs(std::int64_t{a} * b) >= bound)
                continue;
            std::int16_t product = montgomeryMultiply(static_cast<std::int16_t>(a), static_cast<std::int16_t>(b));
            ASSERT_EQ(mod(product), mod(std::int64_t{a} * b * rInverse)) << a << " * " << b;
            ASSERT_LT(std::abs(product), kQ) << a << " * " << b;
        }
    }
}

Polynomial randomPolynomial(std::uint8_t seed)
{
    Bytes bytes = test::patternBytes(2 * Polynomial::degree, seed);
    Polynomial p;
    // Two bytes form a little-endian number that is reduced modulo q, so the coefficients are
    // already canonical and can be compared with decoded or canonicalised results as they are.
    for (std::size_t i = 0; i < Polynomial::degree; ++i)
        p[i] = static_cast<std::int16_t>((bytes[2 * i] | bytes[2 * i + 1] << 8) % kQ);
    return p;
}

// The product in Z_q[X]/(X^256 + 1), coefficient by coefficient.
Polynomial schoolbookProduct(const Polynomial& a, const Polynomial& b)
{
    // A coefficient sums 256 terms of up to 3328 * 3328, about 2.8 billion in size, which would
    // overflow 32 bits. Reduction can therefore wait until the end.
    std::array<std::int64_t, Polynomial::degree> sum{};
    for (std::size_t i = 0; i < Polynomial::degree; ++i) {
        for (std::size_t j = 0; j < Polynomial::degree; ++j) {
            // Since X^256 = -1 in this ring, a term whose degree reaches 256 wraps around with its
            // sign flipped: X^200 * X^100 = X^300 = -X^44.
            std::int64_t term = std::int64_t{a[i]} * b[j];
            if (i + j < Polynomial::degree)
                sum[i + j] += term;
            else
                sum[i + j - Polynomial::degree] -= term;
        }
    }
    Polynomial product;
    for (std::size_t i = 0; i < Polynomial::degree; ++i)
        product[i] = static_cast<std::int16_t>(mod(sum[i]));
    return product;
}

TEST(MlKemArithmetic, NttMultiplicationEqualsSchoolbookMultiplication)
{
    for (std::uint8_t seed = 0; seed < 4; ++seed) {
        // Sum of two products, as in a rank-2 dot product.
        std::array<Polynomial, 2> left = {randomPolynomial(seed), randomPolynomial(seed + 10)};
        std::array<Polynomial, 2> right = {randomPolynomial(seed + 20), randomPolynomial(seed + 30)};
        Polynomial expected = schoolbookProduct(left[0], right[0]);
        Polynomial second = schoolbookProduct(left[1], right[1]);
        for (std::size_t i = 0; i < Polynomial::degree; ++i)
            expected[i] = static_cast<std::int16_t>(mod(expected[i] + second[i]));

        for (auto& p : left)
            p.ntt();
        for (auto& p : right)
            p.ntt();
        // No separate correction by R is needed here: the result matches only if the dot product
        // leaves a factor R^-1 for inverseNtt to cancel. The inverse test below has no product and
        // must supply that factor itself.
        Polynomial product;
        product.setDotProduct(left, right);
        product.inverseNtt();
        product.makeCanonical();
        EXPECT_EQ(product.coefficients, expected.coefficients) << int(seed);
    }
}

TEST(MlKemArithmetic, InverseNttUndoesNtt)
{
    Polynomial original = randomPolynomial(42);
    Polynomial p = original;
    p.ntt();
    for (auto& c : p.coefficients)
        c = montgomeryReduce(c); // cancels the factor R of inverseNtt
    p.inverseNtt();
    p.makeCanonical();
    EXPECT_EQ(p.coefficients, original.coefficients);
}

// Bit j of value i is bit D i + j of the encoding, least significant first.
template<unsigned D>
void expectPackingBitByBit()
{
    for (std::uint8_t seed = 0; seed < 8; ++seed) {
        Bytes random = test::patternBytes(2 * Polynomial::degree, static_cast<std::uint8_t>(seed + D));
        std::array<std::uint16_t, Polynomial::degree> values;
        for (std::size_t i = 0; i < Polynomial::degree; ++i)
            values[i] = static_cast<std::uint16_t>((random[2 * i] | random[2 * i + 1] << 8) & ((1u << D) - 1));
        // Seed 0 is replaced by the largest D-bit value in all positions, so that each bit of the
        // encoding is set.
        if (seed == 0)
            values.fill(static_cast<std::uint16_t>((1u << D) - 1));
        Bytes expected(Encoding::encodedSize<D>, 0);
        for (std::size_t i = 0; i < Polynomial::degree; ++i) {
            for (unsigned bit = 0; bit < D; ++bit) {
                // With D = 10, bit 0 of value 1 is bit 10 of the stream, which is bit 2 of byte 1.
                // The bits are combined with OR, so the expected buffer has to start at zero.
                std::size_t at = D * i + bit;
                expected[at / 8] |= static_cast<std::uint8_t>(((values[i] >> bit) & 1) << (at % 8));
            }
        }
        Bytes packed(Encoding::encodedSize<D>);
        Encoding::detail::pack<D>(packed, [&](std::size_t i) { return values[i]; });
        ASSERT_EQ(packed, expected) << "d=" << D << " seed " << int(seed);
        std::array<std::uint16_t, Polynomial::degree> unpacked{};
        Encoding::detail::unpack<D>(packed, [&](std::size_t i, std::uint16_t v) { unpacked[i] = v; });
        ASSERT_EQ(unpacked, values) << "d=" << D << " seed " << int(seed);
    }
}

TEST(MlKemArithmetic, PackingMatchesTheBitByBitDefinitionForEveryWidth)
{
    expectPackingBitByBit<1>();
    expectPackingBitByBit<4>();
    expectPackingBitByBit<5>();
    expectPackingBitByBit<10>();
    expectPackingBitByBit<11>();
    expectPackingBitByBit<12>();
}

TEST(MlKemArithmetic, TwelveBitEncodingRoundTripsAndTheModulusCheckFindsLargeValues)
{
    Polynomial original = randomPolynomial(7);
    std::array<std::uint8_t, 384> encoded;
    Encoding::encode12(encoded, original);
    Polynomial decoded;
    EXPECT_TRUE(Encoding::decode12(decoded, encoded));
    EXPECT_EQ(decoded.coefficients, original.coefficients);

    // q is the smallest value the check must refuse and 4095 the largest that fits into 12 bits.
    for (std::int16_t large : {kQ, std::int16_t{4095}}) {
        // Two coefficients share three bytes, so indices 0 and 1 cover both positions within a
        // group, and 255 is the very last coefficient.
        for (std::size_t index : {0u, 1u, 255u}) {
            Polynomial bad = original;
            bad[index] = large;
            Encoding::encode12(encoded, bad);
            EXPECT_FALSE(Encoding::decode12(decoded, encoded)) << large << " at " << index;
            EXPECT_EQ(decoded.coefficients, bad.coefficients) << "decoded whole, without reduction";
        }
    }
}

} // namespace
} // namespace sorvanite::mlkem
