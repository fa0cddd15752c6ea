#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// The outcome of reading one server answer, also used for every failure outcome of a raw probe
// (connection, SOCKS5, hello exchange, timeout). Copied one to one into TLSInspectionResult.
// Aggregate initialization takes the fields in declaration order.
struct ParsedServerHello {
    std::string tlsVersion;
    bool isTLS13 = false;
    std::string ciphersuite;
    std::string keyExchangeGroup;
    std::optional<std::uint16_t> keyExchangeCode;
    bool isPostQuantum = false;
    bool isHelloRetryRequest = false;
    std::optional<std::string> errorMessage;

    bool operator==(const ParsedServerHello&) const = default;

    // tlsVersion "Failed", ciphersuite "N/A", keyExchangeGroup "Failed", no code, booleans false.
    static ParsedServerHello failed(std::string errorMessage)
    {
        return {"Failed", false, "N/A", "Failed", std::nullopt, false, false, std::move(errorMessage)};
    }
};

} // namespace sorvanite
