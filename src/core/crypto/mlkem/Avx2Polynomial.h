#pragma once

#include "crypto/mlkem/Polynomial.h"

#include <span>

// Polynomial's arithmetic in AVX2, sixteen 16-bit coefficients per instruction. Every function
// gives the same coefficients, bit for bit, as the portable code in Polynomial.cpp: the same
// Montgomery and Barrett steps in the same order, only side by side. Built on x86-64 only, and
// called only when CpuFeatures::avx2(). Constant time: no branch or memory index depends on a
// coefficient.
namespace sorvanite::mlkem::Avx2Polynomial {

void ntt(Polynomial& p);
void inverseNtt(Polynomial& p);
void setDotProduct(Polynomial& out, std::span<const Polynomial> left, std::span<const Polynomial> right);
void toMontgomery(Polynomial& p);
void add(Polynomial& p, const Polynomial& other);
void subtractFrom(Polynomial& p, const Polynomial& other);
void makeCanonical(Polynomial& p);

} // namespace sorvanite::mlkem::Avx2Polynomial
