#include "crypto/Pbkdf2.h"

#include "crypto/EvpKdf.h"

#include <array>
#include <openssl/core_names.h>
#include <openssl/params.h>

namespace sorvanite::Pbkdf2 {

CryptoResult<SecureBytes> hmacSha512(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length)
{
    if (iterations == 0 || length == 0)
        return cryptoFailure(CryptoError::Code::invalidParameter, "PBKDF2 needs at least one iteration and one byte");
    std::uint64_t iterationCount = iterations;
    int withoutLowerBounds = 1; // the caller's parameters are taken as given
    std::array<OSSL_PARAM, 6> parameters = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA512"), 0),
        EvpKdf::bytesParameter(OSSL_KDF_PARAM_PASSWORD, password),
        EvpKdf::bytesParameter(OSSL_KDF_PARAM_SALT, salt),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterationCount),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &withoutLowerBounds),
        OSSL_PARAM_construct_end(),
    };
    return EvpKdf::derive("PBKDF2", parameters.data(), length);
}

} // namespace sorvanite::Pbkdf2
