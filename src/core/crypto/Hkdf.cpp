/*
 * Derives key material with HKDF-SHA512 by checking the length, describing the inputs as OpenSSL
 * parameters and leaving the work to EvpKdf::derive.
 */
#include "crypto/Hkdf.h"

#include "crypto/EvpKdf.h"

#include <array>
#include <openssl/core_names.h>
#include <openssl/params.h>

namespace sorvanite::Hkdf {

CryptoResult<SecureBytes> sha512(ByteView secret, ByteView salt, ByteView info, std::size_t length)
{
    // HKDF numbers its blocks with one byte, so it ends after 255 blocks of 64 bytes, 16320 in
    // all.
    if (length == 0 || length > maximumLength)
        return cryptoFailure(CryptoError::Code::invalidParameter, "HKDF-SHA512 output must be 1 to 16320 bytes");
    std::array<OSSL_PARAM, 5> parameters = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA512"), 0),
        EvpKdf::bytesParameter(OSSL_KDF_PARAM_KEY, secret),
        EvpKdf::bytesParameter(OSSL_KDF_PARAM_SALT, salt),
        EvpKdf::bytesParameter(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    return EvpKdf::derive("HKDF", parameters.data(), length);
}

} // namespace sorvanite::Hkdf
