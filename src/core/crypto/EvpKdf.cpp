/*
 * Runs an OpenSSL key derivation by name: callers build their parameter list with bytesParameter,
 * and derive fetches the algorithm, opens a context and fills a buffer of the requested size,
 * reporting each failure with OpenSSL's queued errors.
 */
#include "crypto/EvpKdf.h"

#include "crypto/OpenSslPointer.h"

#include <openssl/params.h>
#include <string>

namespace sorvanite::EvpKdf {

OSSL_PARAM bytesParameter(const char* name, ByteView value)
{
    // OpenSSL treats a null pointer as "no value"; an empty value needs a real address.
    static const std::uint8_t empty = 0;
    const void* data = value.empty() ? &empty : value.data();
    // The parameter stores the pointer, not the bytes. The cast only satisfies OpenSSL's
    // signature, as these values are inputs to the derivation.
    return OSSL_PARAM_construct_octet_string(name, const_cast<void*>(data), value.size());
}

CryptoResult<SecureBytes> derive(const char* algorithm, const OSSL_PARAM* parameters, std::size_t length)
{
    using Code = CryptoError::Code;
    KdfPointer kdf(EVP_KDF_fetch(nullptr, algorithm, nullptr));
    if (!kdf)
        return std::unexpected(CryptoError::fromOpenSsl(Code::libraryFailure, std::string(algorithm) + " is unavailable"));
    KdfContextPointer context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        return std::unexpected(CryptoError::fromOpenSsl(Code::libraryFailure, "EVP_KDF_CTX_new failed"));
    SecureBytes output(length);
    // The output size passed here tells the KDF how much to produce.
    if (EVP_KDF_derive(context.get(), output.data(), output.size(), parameters) != 1)
        return std::unexpected(CryptoError::fromOpenSsl(Code::libraryFailure, std::string(algorithm) + " derivation failed"));
    return output;
}

} // namespace sorvanite::EvpKdf
