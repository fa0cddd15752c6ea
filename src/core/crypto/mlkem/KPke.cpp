#include "crypto/mlkem/KPke.h"

#include "crypto/MlKemParameterSet.h"
#include "crypto/Secret.h"
#include "crypto/Sha3.h"
#include "crypto/Sha3LaneJob.h"
#include "crypto/mlkem/Encoding.h"
#include "crypto/mlkem/Sampling.h"

#include <algorithm>

namespace sorvanite::mlkem {
namespace {

constexpr std::size_t kPolynomialBytes = 384;

} // namespace

template<typename Parameters>
void KPke<Parameters>::expandMatrix(ByteView rho, PublicKeyMaterial<Parameters>& publicKey,
                                    KeccakLaneJob* alongside)
{
    // A[i][j] = SampleNTT(rho || j || i), all k^2 entries in one batch.
    constexpr auto k = Parameters::k;
    std::array<Polynomial*, k * k> entries;
    std::array<std::array<std::uint8_t, 2>, k * k> indices;
    for (std::uint8_t i = 0; i < k; ++i) {
        for (std::uint8_t j = 0; j < k; ++j) {
            entries[i * k + j] = &publicKey.transposedMatrix[j][i];
            indices[i * k + j] = {j, i};
        }
    }
    Sampling::uniform(entries, rho, indices, alongside);
}

template<typename Parameters>
void KPke<Parameters>::generate(ByteView d, PublicKeyMaterial<Parameters>& publicKey, Vector& secret,
                                std::span<std::uint8_t> encryptionKey, std::span<std::uint8_t> decryptionKey)
{
    constexpr auto k = Parameters::k;
    // (rho, sigma) = G(d || k)
    const std::uint8_t rank = k;
    Secret<Sha3::Digest512> rhoSigma;
    Sha3::hash512({d, ByteView(&rank, 1)}, rhoSigma.get());
    ByteView rho = ByteView(rhoSigma.get()).first(32);
    ByteView sigma = ByteView(rhoSigma.get()).last(32);

    expandMatrix(rho, publicKey);

    // s and e from nonces 0 .. 2k - 1.
    Secret<Vector> error;
    std::array<Polynomial*, 2 * k> noise;
    for (std::size_t i = 0; i < k; ++i) {
        noise[i] = &secret[i];
        noise[k + i] = &error.get()[i];
    }
    Sampling::centeredBinomial2(noise, sigma, 0);
    for (auto& s : secret)
        s.ntt();
    for (auto& e : error.get())
        e.ntt();

    // t = A s + e, row i of A being column i of its transpose.
    for (std::size_t i = 0; i < k; ++i) {
        Vector row;
        for (std::size_t j = 0; j < k; ++j)
            row[j] = publicKey.transposedMatrix[j][i];
        Polynomial& t = publicKey.t[i];
        t.setDotProduct(row, secret);
        t.toMontgomery();
        t.add(error.get()[i]);
        t.makeCanonical();
        Encoding::encode12(encryptionKey.subspan(i * kPolynomialBytes, kPolynomialBytes), t);
    }
    std::ranges::copy(rho, encryptionKey.begin() + k * kPolynomialBytes);

    for (std::size_t i = 0; i < k; ++i) {
        secret[i].makeCanonical();
        Encoding::encode12(decryptionKey.subspan(i * kPolynomialBytes, kPolynomialBytes), secret[i]);
    }
}

template<typename Parameters>
bool KPke<Parameters>::expand(ByteView encryptionKey, PublicKeyMaterial<Parameters>& publicKey)
{
    constexpr auto k = Parameters::k;
    for (std::size_t i = 0; i < k; ++i) {
        if (!Encoding::decode12(publicKey.t[i], encryptionKey.subspan(i * kPolynomialBytes, kPolynomialBytes)))
            return false;
    }
    // H(ek) absorbs 9 (k = 3) or 12 (k = 4) blocks, about as many permutations as k^2 samples
    // take in the three other states, so it runs beside them instead of on its own.
    Sha3LaneJob hash(encryptionKey, publicKey.hash);
    expandMatrix(encryptionKey.subspan(k * kPolynomialBytes, 32), publicKey, &hash);
    return true;
}

template<typename Parameters>
void KPke<Parameters>::encrypt(const PublicKeyMaterial<Parameters>& publicKey, ByteView message,
                               ByteView randomness, std::span<std::uint8_t> ciphertext)
{
    constexpr auto k = Parameters::k;
    constexpr auto du = Parameters::du;
    constexpr auto dv = Parameters::dv;
    constexpr std::size_t uBytes = Encoding::encodedSize<du>;

    Secret<Vector> y;
    Secret<Vector> error1;
    Secret<Polynomial> error2;
    // y, e1 and e2 from nonces 0 .. 2k.
    std::array<Polynomial*, 2 * k + 1> noise;
    for (std::size_t i = 0; i < k; ++i) {
        noise[i] = &y.get()[i];
        noise[k + i] = &error1.get()[i];
    }
    noise[2 * k] = &error2.get();
    Sampling::centeredBinomial2(noise, randomness, 0);
    for (auto& p : y.get())
        p.ntt();

    // u = NTT^-1(A^T y) + e1, one polynomial at a time in `product`.
    Secret<Polynomial> product;
    Polynomial& u = product.get();
    for (std::size_t i = 0; i < k; ++i) {
        u.setDotProduct(publicKey.transposedMatrix[i], y.get());
        u.inverseNtt();
        u.add(error1.get()[i]);
        u.makeCanonical();
        Encoding::compressAndEncode<du>(ciphertext.subspan(i * uBytes, uBytes), u);
    }

    // v = NTT^-1(t^T y) + e2 + Decompress_1(m), in `product` too; once e2 is added its storage
    // takes Decompress_1(m), so no more secret temporaries are needed.
    Polynomial& v = product.get();
    v.setDotProduct(publicKey.t, y.get());
    v.inverseNtt();
    v.add(error2.get());
    Polynomial& mu = error2.get();
    Encoding::decodeAndDecompress<1>(mu, message);
    v.add(mu);
    v.makeCanonical();
    Encoding::compressAndEncode<dv>(ciphertext.subspan(k * uBytes, Encoding::encodedSize<dv>), v);
}

template<typename Parameters>
void KPke<Parameters>::decrypt(const Vector& secret, ByteView ciphertext, std::span<std::uint8_t> message)
{
    constexpr auto k = Parameters::k;
    constexpr auto du = Parameters::du;
    constexpr auto dv = Parameters::dv;
    constexpr std::size_t uBytes = Encoding::encodedSize<du>;

    Vector u;
    for (std::size_t i = 0; i < k; ++i) {
        Encoding::decodeAndDecompress<du>(u[i], ciphertext.subspan(i * uBytes, uBytes));
        u[i].ntt();
    }
    // w = v - NTT^-1(s^T u)
    Secret<Polynomial> w;
    w->setDotProduct(secret, u);
    w->inverseNtt();
    Polynomial v;
    Encoding::decodeAndDecompress<dv>(v, ciphertext.subspan(k * uBytes, Encoding::encodedSize<dv>));
    w->subtractFrom(v);
    w->makeCanonical();
    Encoding::compressAndEncode<1>(message, w.get());
}

template class KPke<MlKem768Parameters>;
template class KPke<MlKem1024Parameters>;

} // namespace sorvanite::mlkem
