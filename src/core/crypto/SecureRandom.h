#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Random bytes from OpenSSL's RAND_bytes (the system CSPRNG). A failure is reported as
// randomFailure, never replaced by weaker randomness.
namespace sorvanite::SecureRandom {

CryptoResult<void> fill(std::span<std::uint8_t> output);
CryptoResult<Bytes> bytes(std::size_t count);
CryptoResult<SecureBytes> secureBytes(std::size_t count);

} // namespace sorvanite::SecureRandom
