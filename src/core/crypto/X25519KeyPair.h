#pragma once

#include "base/Bytes.h"
#include "crypto/SecureBytes.h"

namespace sorvanite {

// An X25519 key pair: the 32-byte private scalar and the 32-byte public u-coordinate.
struct X25519KeyPair {
    SecureBytes privateKey;
    Bytes publicKey;
};

} // namespace sorvanite
