/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP interface. A whole box is
 * nonce, ciphertext and tag in that order, while the Into forms take the nonce separately and
 * write to a buffer the caller has sized. Sealing draws a nonce, lays out the box and fills it in
 * place; opening splits the box and decrypts into a buffer that is wiped if the tag does not
 * verify. Each operation uses a fresh cipher context, fed associated data first, then the text,
 * with the tag last.
 */
#include "crypto/AesGcm.h"

#include "crypto/OpenSslPointer.h"
#include "crypto/SecureRandom.h"

#include <algorithm>
#include <climits>
#include <openssl/crypto.h>
#include <openssl/err.h>

namespace sorvanite::AesGcm {
namespace {

using Code = CryptoError::Code;

std::unexpected<CryptoError> openSslFailure(const char* context)
{
    return std::unexpected(CryptoError::fromOpenSsl(Code::libraryFailure, context));
}

// EVP_*Update takes int lengths; larger inputs go through in pieces. `out` may be null for
// associated data.
template<typename Update>
bool updateInPieces(Update update, EVP_CIPHER_CTX* context, std::uint8_t* out, ByteView in)
{
    // 2^30 fits in an int, so an input of 2.5 GiB goes through as 1, 1 and 0.5 GiB. An empty input
    // makes no call and succeeds.
    constexpr std::size_t piece = std::size_t{1} << 30;
    for (std::size_t offset = 0; offset < in.size(); offset += piece) {
        int count = static_cast<int>(std::min(piece, in.size() - offset));
        int written = 0;
        // GCM gives out as many bytes as it takes in, so the input offset serves for the output
        // too and `written` is not needed.
        if (update(context, out ? out + offset : nullptr, &written, in.data() + offset, count) != 1)
            return false;
    }
    return true;
}

// The lengths are checked first because EVP_CipherInit_ex gets bare pointers and reads a full key
// and nonce whatever the views hold.
CryptoResult<CipherContextPointer> makeContext(bool encrypt, ByteView key, ByteView nonce)
{
    if (key.size() != keySize)
        return cryptoFailure(Code::invalidLength, "AES-256-GCM key must be 32 bytes");
    if (nonce.size() != nonceSize)
        return cryptoFailure(Code::invalidLength, "AES-256-GCM nonce must be 12 bytes");
    CipherContextPointer context(EVP_CIPHER_CTX_new());
    if (!context)
        return openSslFailure("EVP_CIPHER_CTX_new failed");
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1)
        return openSslFailure("AES-256-GCM initialisation failed");
    return context;
}

} // namespace

// The nonce is fresh for each box: repeating one under the same key breaks GCM, a duty that falls
// on the caller of sealWithNonce and sealInto.
CryptoResult<Bytes> seal(ByteView key, ByteView plaintext, ByteView associatedData)
{
    std::array<std::uint8_t, nonceSize> nonce;
    if (auto filled = SecureRandom::fill(nonce); !filled)
        return std::unexpected(std::move(filled.error()));
    return sealWithNonce(key, nonce, plaintext, associatedData);
}

CryptoResult<void> sealInto(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData,
                            std::span<std::uint8_t> out)
{
    if (out.size() != plaintext.size() + tagSize)
        return cryptoFailure(Code::invalidLength, "AES-256-GCM output must hold the ciphertext and the tag");
    auto context = makeContext(true, key, nonce);
    if (!context)
        return std::unexpected(std::move(context.error()));
    std::uint8_t* body = out.data();
    if (!updateInPieces(EVP_EncryptUpdate, context->get(), nullptr, associatedData)
        || !updateInPieces(EVP_EncryptUpdate, context->get(), body, plaintext))
        return openSslFailure("AES-256-GCM encryption failed");
    int finalLength = 0;
    // The tag exists only after the final call, which writes no bytes in GCM, so both can point
    // just past the ciphertext.
    if (EVP_EncryptFinal_ex(context->get(), body + plaintext.size(), &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_GET_TAG, tagSize, body + plaintext.size()) != 1)
        return openSslFailure("AES-256-GCM could not produce its tag");
    return {};
}

CryptoResult<Bytes> sealWithNonce(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData)
{
    Bytes sealed(nonceSize + plaintext.size() + tagSize);
    // A nonce of another length is not copied, as it could overrun its place; sealInto then
    // refuses it and no box is returned.
    if (nonce.size() == nonceSize)
        std::ranges::copy(nonce, sealed.begin());
    auto body = std::span<std::uint8_t>(sealed).subspan(nonceSize);
    if (auto done = sealInto(key, nonce, plaintext, associatedData, body); !done)
        return std::unexpected(std::move(done.error()));
    return sealed;
}

CryptoResult<void> openInto(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData,
                            std::span<std::uint8_t> out)
{
    // This comes before the subtractions below, which would wrap around on a shorter input.
    if (sealed.size() < tagSize)
        return cryptoFailure(Code::inputTooShort, "AES-256-GCM box is shorter than its tag");
    if (out.size() != sealed.size() - tagSize)
        return cryptoFailure(Code::invalidLength, "AES-256-GCM output must hold the plaintext");
    ByteView ciphertext = sealed.first(sealed.size() - tagSize);
    ByteView tag = sealed.last(tagSize);

    auto context = makeContext(false, key, nonce);
    if (!context)
        return std::unexpected(std::move(context.error()));
    if (!updateInPieces(EVP_DecryptUpdate, context->get(), nullptr, associatedData)
        || !updateInPieces(EVP_DecryptUpdate, context->get(), out.data(), ciphertext)) {
        OPENSSL_cleanse(out.data(), out.size());
        return openSslFailure("AES-256-GCM decryption failed");
    }
    // OpenSSL only reads the tag, despite the non-const parameter.
    if (EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_SET_TAG, tagSize, const_cast<std::uint8_t*>(tag.data())) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return openSslFailure("AES-256-GCM could not take the tag");
    }
    int finalLength = 0;
    // Plaintext is already in `out` before this call checks the tag, so a mismatch must wipe it.
    if (EVP_DecryptFinal_ex(context->get(), out.data() + out.size(), &finalLength) != 1) {
        // A mismatch is reported with its own code, and its entries left in OpenSSL's queue could
        // be taken for the cause of a later failure.
        ERR_clear_error();
        OPENSSL_cleanse(out.data(), out.size());
        return cryptoFailure(Code::authenticationFailed, "AES-256-GCM tag does not verify");
    }
    return {};
}

CryptoResult<SecureBytes> open(ByteView key, ByteView sealed, ByteView associatedData)
{
    if (sealed.size() < overhead)
        return cryptoFailure(Code::inputTooShort, "AES-256-GCM box is shorter than nonce and tag");
    SecureBytes plaintext(sealed.size() - overhead);
    if (auto done = openInto(key, sealed.first(nonceSize), sealed.subspan(nonceSize), associatedData, plaintext.span());
        !done)
        return std::unexpected(std::move(done.error()));
    return plaintext;
}

} // namespace sorvanite::AesGcm
