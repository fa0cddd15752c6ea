/*
 * Moves polynomials modulo q into and out of the NTT domain, multiplies them there, and adds,
 * subtracts and normalises them in place. Coefficients may drift outside [0, q) between steps, so
 * the operations rely on the bounds left by earlier ones. A product leaves setDotProduct scaled by
 * R^-1, and either inverseNtt or toMontgomery has to cancel that factor. makeCanonical comes last,
 * before encoding.
 */
#include "crypto/mlkem/Polynomial.h"

#include "crypto/CpuFeatures.h"
#include "crypto/mlkem/Avx2Polynomial.h"
#include "crypto/mlkem/ModularArithmetic.h"
#include "crypto/mlkem/NttConstants.h"

namespace sorvanite::mlkem {
namespace {

using namespace NttConstants;

// One layer of butterflies over blocks of 2 * Length coefficients. Length is a constant so the
// compiler sees the two halves never overlap and vectorises the inner loop.
template<std::size_t Length>
void forwardLayer(std::array<std::int16_t, Polynomial::degree>& f, std::size_t& zetaIndex)
{
    for (std::size_t start = 0; start < Polynomial::degree; start += 2 * Length) {
        std::int16_t zeta = kZetas[zetaIndex++];
        for (std::size_t j = start; j < start + Length; ++j) {
            // |t| < q, so a layer widens the bound by less than q. Inputs below q stay under 8q =
            // 26632 after seven layers, which fits 16 bits without reducing in between.
            std::int16_t t = montgomeryMultiply(zeta, f[j + Length]);
            f[j + Length] = static_cast<std::int16_t>(f[j] - t);
            f[j] = static_cast<std::int16_t>(f[j] + t);
        }
    }
}

template<std::size_t Length>
void inverseLayer(std::array<std::int16_t, Polynomial::degree>& f, std::size_t& zetaIndex)
{
    for (std::size_t start = 0; start < Polynomial::degree; start += 2 * Length) {
        // Walking the table backwards pairs exponents that sum to 128 (entries 64 and 127 hold 1
        // and 127). As zeta^128 = -1, this is minus the inverse of the forward factor, and the
        // reversed difference below absorbs the sign.
        std::int16_t zeta = kZetas[zetaIndex--];
        for (std::size_t j = start; j < start + Length; ++j) {
            std::int16_t t = f[j];
            // Sums would double in every layer and overflow without this reduction.
            f[j] = barrettReduce(static_cast<std::int16_t>(t + f[j + Length]));
            f[j + Length] = montgomeryMultiply(zeta, static_cast<std::int16_t>(f[j + Length] - t));
        }
    }
}

} // namespace

void Polynomial::ntt()
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Polynomial::ntt(*this);
    }
    // Entry 0 is skipped; the layers use 1 + 2 + ... + 64 = 127 entries, ending at index 127.
    std::size_t zetaIndex = 1;
    forwardLayer<128>(coefficients, zetaIndex);
    forwardLayer<64>(coefficients, zetaIndex);
    forwardLayer<32>(coefficients, zetaIndex);
    forwardLayer<16>(coefficients, zetaIndex);
    forwardLayer<8>(coefficients, zetaIndex);
    forwardLayer<4>(coefficients, zetaIndex);
    forwardLayer<2>(coefficients, zetaIndex);
    for (auto& c : coefficients)
        c = barrettReduce(c);
}

void Polynomial::inverseNtt()
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Polynomial::inverseNtt(*this);
    }
    std::size_t zetaIndex = 127;
    inverseLayer<2>(coefficients, zetaIndex);
    inverseLayer<4>(coefficients, zetaIndex);
    inverseLayer<8>(coefficients, zetaIndex);
    inverseLayer<16>(coefficients, zetaIndex);
    inverseLayer<32>(coefficients, zetaIndex);
    inverseLayer<64>(coefficients, zetaIndex);
    inverseLayer<128>(coefficients, zetaIndex);
    // The layers omit the halving, leaving a factor 2^7 = 128. This removes it and also the R^-1
    // of a preceding setDotProduct.
    for (auto& c : coefficients)
        c = montgomeryMultiply(c, kInverseScale);
}

void Polynomial::setDotProduct(std::span<const Polynomial> left, std::span<const Polynomial> right)
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Polynomial::setDotProduct(*this, left, right);
    }
    // With |inputs| < q and four terms, every sum stays below 8 q^2 < q 2^15, the bound of
    // montgomeryReduce, so each pair needs three reductions in all. The sums run term by term
    // over all pairs, which the compiler vectorises.
    constexpr std::size_t pairs = degree / 2;
    // `right` must be at least as long as `left`. A fifth term could reach 10 q^2, beyond the
    // reduction bound.
    std::array<std::int32_t, pairs> even{}, oddOdd{}, odd{};
    for (std::size_t term = 0; term < left.size(); ++term) {
        const auto& a = left[term].coefficients;
        const auto& b = right[term].coefficients;
        for (std::size_t pair = 0; pair < pairs; ++pair) {
            std::int32_t a0 = a[2 * pair], a1 = a[2 * pair + 1];
            std::int32_t b0 = b[2 * pair], b1 = b[2 * pair + 1];
            even[pair] += a0 * b0;
            oddOdd[pair] += a1 * b1;
            odd[pair] += a0 * b1 + a1 * b0;
        }
    }
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        // This reduction's R^-1 cancels the R in the gamma, so `twisted` has the same scale as
        // `even` and can be added to it.
        std::int32_t twisted = std::int32_t{montgomeryReduce(oddOdd[pair])} * kGammas[pair];
        coefficients[2 * pair] = montgomeryReduce(even[pair] + twisted);
        coefficients[2 * pair + 1] = montgomeryReduce(odd[pair]);
    }
}

void Polynomial::toMontgomery()
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Polynomial::toMontgomery(*this);
    }
    // c * R^2 * R^-1 = c * R, for products that stay in the NTT domain.
    for (auto& c : coefficients)
        c = montgomeryMultiply(c, kRSquared);
}

void Polynomial::add(const Polynomial& other)
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Polynomial::add(*this, other);
    }
    // Nothing is reduced here, so the caller must keep sums within 16 bits.
    for (std::size_t i = 0; i < degree; ++i)
        coefficients[i] = static_cast<std::int16_t>(coefficients[i] + other.coefficients[i]);
}

void Polynomial::subtractFrom(const Polynomial& other)
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Polynomial::subtractFrom(*this, other);
    }
    for (std::size_t i = 0; i < degree; ++i)
        coefficients[i] = static_cast<std::int16_t>(other.coefficients[i] - coefficients[i]);
}

// Needed before encoding: -1 becomes 3328, whereas encode12 would turn it into 65535 and spill
// into neighbouring values.
void Polynomial::makeCanonical()
{
    if constexpr (CpuFeatures::avx2Built) {
        if (CpuFeatures::avx2())
            return Avx2Polynomial::makeCanonical(*this);
    }
    for (auto& c : coefficients)
        c = canonical(c);
}

} // namespace sorvanite::mlkem
