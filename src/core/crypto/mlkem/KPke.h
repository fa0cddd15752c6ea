#pragma once

#include "base/Bytes.h"
#include "crypto/mlkem/Polynomial.h"
#include "crypto/mlkem/PublicKeyMaterial.h"

#include <array>
#include <cstdint>
#include <span>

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

    // The working form of an ek_PKE that passed the modulus check (all but the hash).
    static void expand(ByteView encryptionKey, PublicKeyMaterial<Parameters>& publicKey);

    // K-PKE.Encrypt(ek, m, r).
    static void encrypt(const PublicKeyMaterial<Parameters>& publicKey, ByteView message, ByteView randomness,
                        std::span<std::uint8_t> ciphertext);

    // K-PKE.Decrypt(dk, c), with dk as s-hat.
    static void decrypt(const Vector& secret, ByteView ciphertext, std::span<std::uint8_t> message);

private:
    static void expandMatrix(ByteView rho, PublicKeyMaterial<Parameters>& publicKey);
};

} // namespace sorvanite::mlkem
