#pragma once

#include "crypto/mlkem/Polynomial.h"

#include <array>
#include <cstdint>
#include <openssl/crypto.h>

namespace sorvanite::mlkem {

// The secret half of a decapsulation key in working form: s in the NTT domain and the
// implicit-rejection value z. Cleansed on destruction.
template<typename Parameters>
struct SecretKeyMaterial {
    // s-hat, coefficients in [0, q).
    std::array<Polynomial, Parameters::k> s;
    std::array<std::uint8_t, 32> z;

    SecretKeyMaterial() = default;
    SecretKeyMaterial(const SecretKeyMaterial&) = delete;
    SecretKeyMaterial& operator=(const SecretKeyMaterial&) = delete;
    ~SecretKeyMaterial()
    {
        OPENSSL_cleanse(s.data(), sizeof(s));
        OPENSSL_cleanse(z.data(), sizeof(z));
    }
};

} // namespace sorvanite::mlkem
