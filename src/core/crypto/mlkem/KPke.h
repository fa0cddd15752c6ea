#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/Polynomial.h"
#include "crypto/mlkem/PublicKeyMaterial.h"

#include <array>
#include <cstdint>
#include <span>

namespace sorvanite {
class KeccakLaneJob;
} // namespace sorvanite

namespace sorvanite::mlkem {

// K-PKE, the encryption scheme inside ML-KEM. Callers check sizes; nothing here allocates.
template<typename Parameters>
class KPke {
public:
    using Vector = std::array<Polynomial, Parameters::k>;
    static constexpr std::size_t encryptionKeySize = Parameters::encapsulationKeySize;
    static constexpr std::size_t decryptionKeySize = Parameters::encodedPolynomialSize * Parameters::k;

    // K-PKE.KeyGen(d): writes ek_PKE and dk_PKE, and the working forms of both (all of
    // `publicKey` but its hash, and s-hat).
    static void generate(ByteView d, PublicKeyMaterial<Parameters>& publicKey, Vector& secret,
                         std::span<std::uint8_t> encryptionKey, std::span<std::uint8_t> decryptionKey);

    // The working form of an encapsulation key, H(ek) included, after the modulus check: false,
    // with `publicKey` incomplete, when an encoded coefficient of t is q or more.
    [[nodiscard]] static bool expand(ByteView encryptionKey, PublicKeyMaterial<Parameters>& publicKey);

    // K-PKE.Encrypt(ek, m, r).
    static void encrypt(const PublicKeyMaterial<Parameters>& publicKey, ByteView message, ByteView randomness,
                        std::span<std::uint8_t> ciphertext);

    // K-PKE.Decrypt(dk, c), with dk as s-hat.
    static void decrypt(const Vector& secret, ByteView ciphertext, std::span<std::uint8_t> message);

private:
    // The matrix from rho; `alongside` runs in the same four-way permutations.
    static void expandMatrix(ByteView rho, PublicKeyMaterial<Parameters>& publicKey,
                             KeccakLaneJob* alongside = nullptr);
};

} // namespace sorvanite::mlkem
