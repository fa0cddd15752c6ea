#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvanite::mlkem {

// An element of Z_q[X]/(X^256 + 1), either in normal form or in the NTT domain (then the
// coefficients are 128 pairs of degree-one residues, in bit-reversed order).
struct Polynomial {
    static constexpr std::size_t degree = 256;

    alignas(32) std::array<std::int16_t, degree> coefficients{};

    std::int16_t& operator[](std::size_t index) { return coefficients[index]; }
    std::int16_t operator[](std::size_t index) const { return coefficients[index]; }

    // Forward NTT. Accepts coefficients below q in magnitude; leaves them in [-(q-1)/2, (q-1)/2].
    void ntt();
    // Inverse NTT, multiplied by R: it undoes the R^-1 that setDotProduct leaves. Accepts
    // coefficients below q in magnitude; leaves them below q in magnitude.
    void inverseNtt();
    // this = sum of left[j] * right[j] in the NTT domain, times R^-1. Inputs below q in
    // magnitude, at most four terms; the result is below q in magnitude.
    void setDotProduct(std::span<const Polynomial> left, std::span<const Polynomial> right);

    // Multiplies every coefficient by R (undoes the R^-1 of setDotProduct without an inverse NTT).
    void toMontgomery();
    void add(const Polynomial& other);
    // this = other - this.
    void subtractFrom(const Polynomial& other);
    // Every coefficient to its representative in [0, q).
    void makeCanonical();
};

} // namespace sorvanite::mlkem
