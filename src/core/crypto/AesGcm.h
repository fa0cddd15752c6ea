#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/SecureBytes.h"

#include <cstddef>

// AES-256-GCM in the combined form nonce (12) || ciphertext || tag (16), with optional associated
// data that is authenticated but not stored.
namespace sorvanite::AesGcm {

inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t overhead = nonceSize + tagSize;

// Seals under a fresh random nonce.
CryptoResult<Bytes> seal(ByteView key, ByteView plaintext, ByteView associatedData = {});

// Seals under the given nonce, for callers that derive nonces themselves. A nonce must never be
// used twice with one key.
CryptoResult<Bytes> sealWithNonce(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData = {});

// Opens a combined box: inputTooShort below 28 bytes, authenticationFailed when the tag does not
// verify (for a wrong key, wrong associated data or any changed byte). The plaintext is released
// only after the tag verified.
CryptoResult<SecureBytes> open(ByteView key, ByteView sealed, ByteView associatedData = {});

} // namespace sorvanite::AesGcm
