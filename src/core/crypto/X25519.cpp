/*
 * Creates key pairs, recomputes public keys and derives shared secrets with OpenSSL's EVP calls.
 * Raw private keys enter through privateKeyObject(), where publicKey() and sharedSecret() both get
 * their key object; rawPublicKey() turns a key object back into bytes for publicKey() and
 * generateKeyPair(). Failures return at once as a CryptoError, and private keys and secrets
 * produced here are held in SecureBytes.
 */
#include "crypto/X25519.h"

#include "crypto/ConstantTime.h"
#include "crypto/OpenSslPointer.h"

#include <openssl/err.h>

namespace sorvanite::X25519 {
namespace {

using Code = CryptoError::Code;

std::unexpected<CryptoError> openSslFailure(Code code, const char* context)
{
    return std::unexpected(CryptoError::fromOpenSsl(code, context));
}

CryptoResult<KeyPointer> privateKeyObject(ByteView privateKey)
{
    // Checked before OpenSSL sees the key, so a wrong size is told apart from a library failure.
    if (privateKey.size() != keySize)
        return cryptoFailure(Code::invalidLength, "X25519 private key must be 32 bytes");
    KeyPointer key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size()));
    if (!key)
        return openSslFailure(Code::libraryFailure, "X25519 private key was not accepted");
    return key;
}

CryptoResult<Bytes> rawPublicKey(EVP_PKEY* key)
{
    Bytes publicKey(keySize);
    // Goes in as the room available and comes back as the bytes written, hence the second test
    // against keySize.
    std::size_t length = publicKey.size();
    if (EVP_PKEY_get_raw_public_key(key, publicKey.data(), &length) != 1 || length != keySize)
        return openSslFailure(Code::libraryFailure, "X25519 public key could not be read");
    return publicKey;
}

} // namespace

CryptoResult<X25519KeyPair> generateKeyPair()
{
    KeyContextPointer context(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    // Must start null: EVP_PKEY_keygen then allocates the key itself.
    EVP_PKEY* generated = nullptr;
    // The chain stops at the first failure, so key generation never runs on a null or
    // uninitialised context.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &generated) != 1)
        return openSslFailure(Code::randomFailure, "X25519 key generation failed");
    KeyPointer key(generated);

    SecureBytes privateKey(keySize);
    std::size_t length = privateKey.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), privateKey.data(), &length) != 1 || length != keySize)
        return openSslFailure(Code::libraryFailure, "X25519 private key could not be read");
    // Read from the same key object as the private half, so the two belong together.
    auto publicKey = rawPublicKey(key.get());
    if (!publicKey)
        return std::unexpected(std::move(publicKey.error()));
    return X25519KeyPair{std::move(privateKey), std::move(*publicKey)};
}

CryptoResult<Bytes> publicKey(ByteView privateKey)
{
    auto key = privateKeyObject(privateKey);
    if (!key)
        return std::unexpected(std::move(key.error()));
    return rawPublicKey(key->get());
}

CryptoResult<SecureBytes> sharedSecret(ByteView privateKey, ByteView peerPublicKey)
{
    // Tested first, so when both keys have a wrong length the error names the public one.
    if (peerPublicKey.size() != keySize)
        return cryptoFailure(Code::invalidLength, "X25519 public key must be 32 bytes");
    auto key = privateKeyObject(privateKey);
    if (!key)
        return std::unexpected(std::move(key.error()));
    // Being accepted here does not make a peer key usable; one of small order is caught at the
    // derivation below.
    KeyPointer peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()));
    if (!peer)
        return openSslFailure(Code::invalidKey, "X25519 public key was not accepted");
    KeyContextPointer context(EVP_PKEY_CTX_new(key->get(), nullptr));
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
        return openSslFailure(Code::libraryFailure, "X25519 key agreement could not start");

    SecureBytes secret(keySize);
    std::size_t length = secret.size();
    // OpenSSL itself refuses to output the all-zero secret; that is the one way derivation
    // fails once both keys were accepted.
    if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1)
        return openSslFailure(Code::degenerateResult, "X25519 key agreement gave no usable secret");
    // The zero test is repeated so that the refusal does not rest on the library alone. A length
    // other than 32 gets the same error code, and the secret is then not examined.
    if (length != keySize || ConstantTime::isAllZero(secret.view()))
        return cryptoFailure(Code::degenerateResult, "X25519 key agreement gave the all-zero secret");
    return secret;
}

} // namespace sorvanite::X25519
