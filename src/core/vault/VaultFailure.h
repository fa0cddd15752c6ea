#pragma once

#include "base/JsonDecodingError.h"
#include "crypto/CryptoError.h"
#include "vault/HxVaultError.h"

#include <expected>
#include <string>
#include <variant>

namespace sorvanite {

// What an operation of the encrypted store reports: one of its own errors, or an error of the
// layer beneath (cryptography, JSON decoding) passed through unchanged.
class VaultFailure {
public:
    VaultFailure(HxVaultError error) : m_error(std::move(error)) {}
    VaultFailure(CryptoError error) : m_error(std::move(error)) {}
    VaultFailure(JsonDecodingError error) : m_error(std::move(error)) {}

    // The text a screen shows: the vault error's description, or the other layer's own text.
    std::string description() const;

    const HxVaultError* vaultError() const { return std::get_if<HxVaultError>(&m_error); }
    const CryptoError* cryptoError() const { return std::get_if<CryptoError>(&m_error); }
    const JsonDecodingError* decodingError() const { return std::get_if<JsonDecodingError>(&m_error); }

private:
    std::variant<HxVaultError, CryptoError, JsonDecodingError> m_error;
};

template<typename T>
using VaultResult = std::expected<T, VaultFailure>;

} // namespace sorvanite
