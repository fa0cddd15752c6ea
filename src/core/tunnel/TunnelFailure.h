#pragma once

#include "base/HttpError.h"
#include "base/JsonDecodingError.h"
#include "crypto/CryptoError.h"
#include "tunnel/QuantumVPNError.h"

#include <expected>
#include <string>
#include <variant>

namespace sorvanite {

// What an operation of the tunnel reports: one of its own errors, or an error of the layer
// beneath (cryptography and key parsing, JSON decoding of a profile, the HTTP client of the live
// check) passed through unchanged.
class TunnelFailure {
public:
    TunnelFailure(QuantumVPNError error) : m_error(std::move(error)) {}
    TunnelFailure(CryptoError error) : m_error(std::move(error)) {}
    TunnelFailure(JsonDecodingError error) : m_error(std::move(error)) {}
    TunnelFailure(HttpError error) : m_error(std::move(error)) {}

    // The text a screen shows: the tunnel error's description, or the other layer's own text.
    std::string description() const;

    const QuantumVPNError* tunnelError() const { return std::get_if<QuantumVPNError>(&m_error); }
    const CryptoError* cryptoError() const { return std::get_if<CryptoError>(&m_error); }
    const JsonDecodingError* decodingError() const { return std::get_if<JsonDecodingError>(&m_error); }
    const HttpError* httpError() const { return std::get_if<HttpError>(&m_error); }

private:
    std::variant<QuantumVPNError, CryptoError, JsonDecodingError, HttpError> m_error;
};

template<typename T>
using TunnelResult = std::expected<T, TunnelFailure>;

} // namespace sorvanite
