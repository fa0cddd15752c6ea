#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/SecureBytes.h"

#include <cstddef>
#include <openssl/core.h>

// The shared part of the EVP_KDF wrappers (Hkdf).
namespace sorvanite::EvpKdf {

// An octet-string parameter over `value` (which must outlive the derivation). An empty value is
// passed as an empty string, not left out.
OSSL_PARAM bytesParameter(const char* name, ByteView value);

// `length` bytes from the KDF OpenSSL calls `algorithm`, with `parameters` ending in
// OSSL_PARAM_END.
CryptoResult<SecureBytes> derive(const char* algorithm, const OSSL_PARAM* parameters, std::size_t length);

} // namespace sorvanite::EvpKdf
