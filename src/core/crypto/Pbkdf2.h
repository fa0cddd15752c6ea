#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/SecureBytes.h"

#include <cstddef>
#include <cstdint>

// PBKDF2 with HMAC-SHA512.
namespace sorvanite::Pbkdf2 {

// `length` bytes (at least 1) after `iterations` rounds (at least 1); zero for either is
// invalidParameter. The caller chooses the cost; no minimum beyond that is imposed here.
CryptoResult<SecureBytes> hmacSha512(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length);

} // namespace sorvanite::Pbkdf2
