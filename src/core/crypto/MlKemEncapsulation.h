#pragma once

#include "base/Bytes.h"
#include "crypto/SecureBytes.h"

namespace sorvanite {

// The result of ML-KEM encapsulation: the ciphertext for the key's owner and the 32-byte shared
// secret.
struct MlKemEncapsulation {
    Bytes ciphertext;
    SecureBytes sharedSecret;
};

} // namespace sorvanite
