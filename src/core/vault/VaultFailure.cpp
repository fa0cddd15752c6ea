/*
 * Chooses the failure's text by asking which of the three error types it holds.
 */
#include "vault/VaultFailure.h"

namespace sorvanite {

std::string VaultFailure::description() const
{
    if (const auto* vault = vaultError())
        return vault->errorDescription();
    if (const auto* crypto = cryptoError())
        return crypto->message;
    // With the other two ruled out, the decoding error is the one held.
    return decodingError()->what();
}

} // namespace sorvanite
