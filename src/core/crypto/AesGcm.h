#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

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

// The detached form, for protocols that derive the nonce and do not send it: `out` receives the
// ciphertext followed by the tag, plaintext.size() + tagSize bytes (invalidLength otherwise).
CryptoResult<void> sealInto(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData,
                            std::span<std::uint8_t> out);

// Opens ciphertext || tag (no nonce) into `out`, which must hold sealed.size() - tagSize bytes:
// inputTooShort below 16 bytes, authenticationFailed when the tag does not verify, in which case
// `out` is cleansed before returning.
CryptoResult<void> openInto(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData,
                            std::span<std::uint8_t> out);

// Opens a combined box: inputTooShort below 28 bytes, authenticationFailed when the tag does not
// verify (for a wrong key, wrong associated data or any changed byte). The plaintext is released
// only after the tag verified.
CryptoResult<SecureBytes> open(ByteView key, ByteView sealed, ByteView associatedData = {});

} // namespace sorvanite::AesGcm
