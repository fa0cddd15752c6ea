#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/OpenSslPointer.h"

#include <array>
#include <cstdint>
#include <optional>

namespace sorvanite {

// SHA-256 through OpenSSL, one-shot or streaming. A failure inside OpenSSL is kept and reported
// by finish(); update() itself has nothing to report.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();

    void update(ByteView data);
    // The digest of everything given since construction or the previous finish(); the object
    // then starts over.
    CryptoResult<Digest> finish();

    static CryptoResult<Digest> hash(ByteView data);

private:
    void start();
    void fail(const char* context);

    DigestContextPointer m_context;
    std::optional<CryptoError> m_error;
};

} // namespace sorvanite
