/*
 * Picks the text of the error the variant holds; after three misses only HttpError remains, so its
 * pointer goes unchecked.
 */
#include "tunnel/TunnelFailure.h"

namespace sorvanite {

std::string TunnelFailure::description() const
{
    if (const auto* tunnel = tunnelError())
        return tunnel->errorDescription();
    if (const auto* crypto = cryptoError())
        return crypto->message;
    if (const auto* decoding = decodingError())
        return decoding->what();
    return httpError()->what();
}

} // namespace sorvanite
