/*
 * Turns OpenSSL's thread-local error queue into one readable message.
 */
#include "crypto/CryptoError.h"

#include <array>
#include <openssl/err.h>

namespace sorvanite {

CryptoError CryptoError::fromOpenSsl(Code code, std::string_view context)
{
    std::string message(context);
    while (unsigned long error = ERR_get_error()) {
        std::array<char, 256> text{};
        ERR_error_string_n(error, text.data(), text.size());
        // The length still equals the context's only before the first error, giving "context:
        // first; second"; with an empty queue the context stands alone.
        message += message.size() == context.size() ? ": " : "; ";
        message += text.data();
    }
    return CryptoError{code, std::move(message)};
}

} // namespace sorvanite
