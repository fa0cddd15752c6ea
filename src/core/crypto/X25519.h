#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/SecureBytes.h"
#include "crypto/X25519KeyPair.h"

#include <cstddef>

// X25519 key agreement through OpenSSL. Keys are the raw 32-byte strings of RFC 7748.
namespace sorvanite::X25519 {

inline constexpr std::size_t keySize = 32;

CryptoResult<X25519KeyPair> generateKeyPair();

// The public key of a private key (invalidLength unless 32 bytes).
CryptoResult<Bytes> publicKey(ByteView privateKey);

// The shared secret with a peer. A peer key of small order gives the all-zero secret, which is
// refused (degenerateResult) so that a peer cannot force a known secret.
CryptoResult<SecureBytes> sharedSecret(ByteView privateKey, ByteView peerPublicKey);

} // namespace sorvanite::X25519
