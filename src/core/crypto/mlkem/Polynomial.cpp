#include "crypto/mlkem/Polynomial.h"

#include "crypto/mlkem/ModularArithmetic.h"

namespace sorvanite::mlkem {
namespace {

// zeta = 17 is a primitive 256th root of unity mod q.
constexpr std::int32_t kZeta = 17;

constexpr unsigned bitReverse7(unsigned value)
{
    unsigned result = 0;
    for (unsigned bit = 0; bit < 7; ++bit)
        result |= ((value >> bit) & 1) << (6 - bit);
    return result;
}

// zeta^BitRev7(i) in Montgomery form, for the butterflies.
constexpr std::array<std::int16_t, 128> kZetas = [] {
    std::array<std::int16_t, 128> zetas{};
    for (unsigned i = 0; i < 128; ++i)
        zetas[i] = centered(std::int64_t{powerModQ(kZeta, bitReverse7(i))} * kR);
    return zetas;
}();

// zeta^(2 BitRev7(i) + 1) in Montgomery form: the moduli X^2 - gamma of the base-case products.
constexpr std::array<std::int16_t, 128> kGammas = [] {
    std::array<std::int16_t, 128> gammas{};
    for (unsigned i = 0; i < 128; ++i)
        gammas[i] = centered(std::int64_t{powerModQ(kZeta, 2 * bitReverse7(i) + 1)} * kR);
    return gammas;
}();

// 128^-1 * R^2: the inverse NTT's final scaling, which also multiplies by R.
constexpr std::int16_t kInverseScale = centered(std::int64_t{powerModQ(128, kQ - 2)} * kR % kQ * kR);
constexpr std::int16_t kRSquared = centered(std::int64_t{kR} % kQ * kR);

static_assert(powerModQ(kZeta, 128) == kQ - 1, "17 has order 256");
static_assert(powerModQ(128, kQ - 2) == 3303);

} // namespace

void Polynomial::ntt()
{
    std::size_t zetaIndex = 1;
    for (std::size_t length = 128; length >= 2; length /= 2) {
        for (std::size_t start = 0; start < degree; start += 2 * length) {
            std::int16_t zeta = kZetas[zetaIndex++];
            for (std::size_t j = start; j < start + length; ++j) {
                std::int16_t t = montgomeryMultiply(zeta, coefficients[j + length]);
                coefficients[j + length] = static_cast<std::int16_t>(coefficients[j] - t);
                coefficients[j] = static_cast<std::int16_t>(coefficients[j] + t);
            }
        }
    }
    for (auto& c : coefficients)
        c = barrettReduce(c);
}

void Polynomial::inverseNtt()
{
    std::size_t zetaIndex = 127;
    for (std::size_t length = 2; length <= 128; length *= 2) {
        for (std::size_t start = 0; start < degree; start += 2 * length) {
            std::int16_t zeta = kZetas[zetaIndex--];
            for (std::size_t j = start; j < start + length; ++j) {
                std::int16_t t = coefficients[j];
                coefficients[j] = barrettReduce(static_cast<std::int16_t>(t + coefficients[j + length]));
                coefficients[j + length]
                    = montgomeryMultiply(zeta, static_cast<std::int16_t>(coefficients[j + length] - t));
            }
        }
    }
    for (auto& c : coefficients)
        c = montgomeryMultiply(c, kInverseScale);
}

void Polynomial::setDotProduct(std::span<const Polynomial> left, std::span<const Polynomial> right)
{
    // With |inputs| < q and four terms, every sum stays below 8 q^2 < q 2^15, the bound of
    // montgomeryReduce, so each pair needs three reductions in all.
    for (std::size_t pair = 0; pair < degree / 2; ++pair) {
        std::int32_t even = 0, oddOdd = 0, odd = 0;
        for (std::size_t term = 0; term < left.size(); ++term) {
            std::int32_t a0 = left[term][2 * pair], a1 = left[term][2 * pair + 1];
            std::int32_t b0 = right[term][2 * pair], b1 = right[term][2 * pair + 1];
            even += a0 * b0;
            oddOdd += a1 * b1;
            odd += a0 * b1 + a1 * b0;
        }
        std::int32_t twisted = std::int32_t{montgomeryReduce(oddOdd)} * kGammas[pair];
        coefficients[2 * pair] = montgomeryReduce(even + twisted);
        coefficients[2 * pair + 1] = montgomeryReduce(odd);
    }
}

void Polynomial::toMontgomery()
{
    for (auto& c : coefficients)
        c = montgomeryMultiply(c, kRSquared);
}

void Polynomial::add(const Polynomial& other)
{
    for (std::size_t i = 0; i < degree; ++i)
        coefficients[i] = static_cast<std::int16_t>(coefficients[i] + other.coefficients[i]);
}

void Polynomial::subtractFrom(const Polynomial& other)
{
    for (std::size_t i = 0; i < degree; ++i)
        coefficients[i] = static_cast<std::int16_t>(other.coefficients[i] - coefficients[i]);
}

void Polynomial::makeCanonical()
{
    for (auto& c : coefficients)
        c = canonical(c);
}

} // namespace sorvanite::mlkem
