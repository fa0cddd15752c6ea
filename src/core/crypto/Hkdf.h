#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/SecureBytes.h"

#include <cstddef>

// HKDF (extract then expand) with HMAC-SHA512.
namespace sorvanite::Hkdf {

inline constexpr std::size_t maximumLength = 255 * 64;

// `length` bytes (1 to 16320, else invalidParameter) from the input keying material `secret`.
// An empty salt stands for 64 zero bytes, as HKDF defines.
CryptoResult<SecureBytes> sha512(ByteView secret, ByteView salt, ByteView info, std::size_t length);

} // namespace sorvanite::Hkdf
