/*
 * Makes random bytes in a caller's memory or in a new buffer. bytes() and secureBytes() allocate
 * first and have fill() write in place, so on failure the buffer is dropped and just the error
 * goes back.
 */
#include "crypto/SecureRandom.h"

#include <algorithm>
#include <climits>
#include <openssl/rand.h>

namespace sorvanite::SecureRandom {

CryptoResult<void> fill(std::span<std::uint8_t> output)
{
    // RAND_bytes takes an int count, so a request of INT_MAX + 5 bytes becomes two calls, the
    // second for 5.
    constexpr std::size_t chunk = INT_MAX;
    for (std::size_t offset = 0; offset < output.size(); offset += chunk) {
        std::size_t count = std::min(chunk, output.size() - offset);
        if (RAND_bytes(output.data() + offset, static_cast<int>(count)) != 1)
            return std::unexpected(
                CryptoError::fromOpenSsl(CryptoError::Code::randomFailure, "The system random generator failed"));
    }
    return {};
}

CryptoResult<Bytes> bytes(std::size_t count)
{
    Bytes output(count);
    if (auto filled = fill(output); !filled)
        return std::unexpected(std::move(filled.error()));
    return output;
}

CryptoResult<SecureBytes> secureBytes(std::size_t count)
{
    SecureBytes output(count);
    if (auto filled = fill(output.span()); !filled)
        return std::unexpected(std::move(filled.error()));
    return output;
}

} // namespace sorvanite::SecureRandom
