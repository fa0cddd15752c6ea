#pragma once

#include "crypto/Sha3.h"
#include "crypto/mlkem/Polynomial.h"

#include <array>

namespace sorvanite::mlkem {

// An encapsulation key in the form encapsulation works on, computed once per key: the matrix
// A (stored transposed, since encryption walks its columns), t in the NTT domain, and H(ek).
template<typename Parameters>
struct PublicKeyMaterial {
    using Vector = std::array<Polynomial, Parameters::k>;

    // transposedMatrix[i][j] = A[j][i], coefficients in [0, q).
    std::array<Vector, Parameters::k> transposedMatrix;
    // t-hat, coefficients in [0, q).
    Vector t;
    Sha3::Digest256 hash;
};

} // namespace sorvanite::mlkem
