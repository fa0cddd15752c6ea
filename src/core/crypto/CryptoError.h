#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace sorvanite {

// Why a cryptographic operation gave no result. Failures that come from the input (a bad tag, a
// key that does not parse) and failures of the library itself (no randomness, no memory) are both
// reported as values; nothing is swallowed.
struct CryptoError {
    enum class Code {
        invalidLength,        // a key, nonce, seed or ciphertext of the wrong size
        invalidKey,           // a key of the right size that fails its checks
        authenticationFailed, // a sealed box whose tag does not verify
        inputTooShort,        // fewer bytes than the fixed framing needs
        inputTooLong,         // more bytes than the operation accepts
        invalidParameter,     // an iteration count or output length the operation does not allow
        degenerateResult,     // a key agreement that produced the all-zero secret
        randomFailure,        // the system random generator did not deliver
        libraryFailure,       // OpenSSL refused an operation that should not fail
    };

    Code code;
    std::string message;

    // An error of `code` whose message is `context` followed by OpenSSL's queued errors, which are
    // consumed so they cannot leak into a later report.
    static CryptoError fromOpenSsl(Code code, std::string_view context);
};

template<typename T>
using CryptoResult = std::expected<T, CryptoError>;

inline std::unexpected<CryptoError> cryptoFailure(CryptoError::Code code, std::string message)
{
    return std::unexpected(CryptoError{code, std::move(message)});
}

} // namespace sorvanite
