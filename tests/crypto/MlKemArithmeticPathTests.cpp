#include "CodePaths.h"
#include "CryptoTestData.h"
#include "crypto/mlkem/Encoding.h"
#include "crypto/mlkem/ModularArithmetic.h"
#include "crypto/mlkem/Polynomial.h"

#include <gtest/gtest.h>
#include <vector>

// The portable and the AVX2 arithmetic on the same random and extreme inputs must agree bit for
// bit, intermediate representatives included.
namespace sorvanite::mlkem {
namespace {

constexpr std::size_t kRandomCases = 200;

using Coefficients = std::array<std::int16_t, Polynomial::degree>;

// Coefficients in (-q, q), the input range of every operation, from a fixed pattern.
Polynomial randomPolynomial(std::size_t seed)
{
    Bytes bytes = test::patternBytes(2 * Polynomial::degree, static_cast<std::uint8_t>(seed));
    Polynomial p;
    for (std::size_t i = 0; i < Polynomial::degree; ++i) {
        int value = (bytes[2 * i] | bytes[2 * i + 1] << 8) % (2 * kQ - 1) - (kQ - 1);
        p[i] = static_cast<std::int16_t>(value);
    }
    return p;
}

// The extremes of the input range as well as random ones.
std::vector<Polynomial> inputs()
{
    std::vector<Polynomial> polynomials;
    for (std::int16_t value : {std::int16_t{0}, std::int16_t{kQ - 1}, std::int16_t{1 - kQ}}) {
        Polynomial constant;
        constant.coefficients.fill(value);
        polynomials.push_back(constant);
    }
    Polynomial alternating;
    for (std::size_t i = 0; i < Polynomial::degree; ++i)
        alternating[i] = static_cast<std::int16_t>(i % 2 ? kQ - 1 : 1 - kQ);
    polynomials.push_back(alternating);
    for (std::size_t seed = 0; seed < kRandomCases; ++seed)
        polynomials.push_back(randomPolynomial(seed));
    return polynomials;
}

// `operation` applied to a copy of every input, on both paths.
template<typename Operation>
void expectSameForEveryInput(Operation operation)
{
    auto polynomials = inputs();
    for (std::size_t n = 0; n < polynomials.size(); ++n) {
        SCOPED_TRACE(n);
        test::expectSameOnEveryPath([&] {
            Polynomial p = polynomials[n];
            operation(p, polynomials[(n + 1) % polynomials.size()]);
            return p.coefficients;
        });
    }
}

TEST(MlKemArithmeticPaths, Ntt)
{
    expectSameForEveryInput([](Polynomial& p, const Polynomial&) { p.ntt(); });
}

TEST(MlKemArithmeticPaths, InverseNtt)
{
    expectSameForEveryInput([](Polynomial& p, const Polynomial&) { p.inverseNtt(); });
}

TEST(MlKemArithmeticPaths, ElementwiseOperations)
{
    expectSameForEveryInput([](Polynomial& p, const Polynomial&) { p.toMontgomery(); });
    expectSameForEveryInput([](Polynomial& p, const Polynomial&) { p.makeCanonical(); });
    expectSameForEveryInput([](Polynomial& p, const Polynomial& other) { p.add(other); });
    expectSameForEveryInput([](Polynomial& p, const Polynomial& other) { p.subtractFrom(other); });
}

TEST(MlKemArithmeticPaths, DotProductsOfOneToFourTerms)
{
    auto polynomials = inputs();
    for (std::size_t terms = 1; terms <= 4; ++terms) {
        for (std::size_t n = 0; n + 2 * terms <= polynomials.size(); n += 2 * terms) {
            SCOPED_TRACE(testing::Message() << terms << " terms from input " << n);
            std::span<const Polynomial> left(polynomials.data() + n, terms);
            std::span<const Polynomial> right(polynomials.data() + n + terms, terms);
            test::expectSameOnEveryPath([&] {
                Polynomial product;
                product.setDotProduct(left, right);
                return product.coefficients;
            });
        }
    }
}

// A whole product through both paths, checked against the portable result of the same steps.
TEST(MlKemArithmeticPaths, NttProductRoundTrip)
{
    auto polynomials = inputs();
    for (std::size_t n = 0; n + 1 < polynomials.size(); n += 2) {
        SCOPED_TRACE(n);
        test::expectSameOnEveryPath([&] {
            std::array<Polynomial, 1> left = {polynomials[n]}, right = {polynomials[n + 1]};
            left[0].ntt();
            right[0].ntt();
            Polynomial product;
            product.setDotProduct(left, right);
            product.inverseNtt();
            product.makeCanonical();
            return product.coefficients;
        });
    }
}

// 12-bit decoding and its modulus check: keys in range, a value of q at each position in turn
// (every lane of every group), all ones, and pattern bytes (which hold values of q and more).
TEST(MlKemArithmeticPaths, TwelveBitDecodingAndItsModulusCheck)
{
    std::vector<std::pair<Bytes, bool>> cases = {{Bytes(384, 0x00), true}, {Bytes(384, 0xFF), false}};
    auto encoded = [](const Polynomial& p) {
        Bytes bytes(384);
        Encoding::encode12(bytes, p);
        return bytes;
    };
    Polynomial largest;
    largest.coefficients.fill(kQ - 1);
    cases.emplace_back(encoded(largest), true);
    for (std::size_t index = 0; index < Polynomial::degree; ++index) {
        Polynomial withQ = largest;
        withQ[index] = kQ;
        cases.emplace_back(encoded(withQ), false);
    }
    for (std::size_t seed = 0; seed < 40; ++seed) {
        Polynomial p = randomPolynomial(seed);
        p.makeCanonical();
        cases.emplace_back(encoded(p), true);
        cases.emplace_back(test::patternBytes(384, static_cast<std::uint8_t>(seed)), false);
    }
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(n);
        auto [inRange, coefficients] = test::expectSameOnEveryPath([&] {
            Polynomial p;
            bool belowQ = Encoding::decode12(p, cases[n].first);
            return std::pair(belowQ, p.coefficients);
        });
        EXPECT_EQ(inRange, cases[n].second);
        EXPECT_EQ(encoded(Polynomial{coefficients}), cases[n].first) << "decoding is exact, without reduction";
    }
}

} // namespace
} // namespace sorvanite::mlkem
