#pragma once

#include "base/Iso8601.h"
#include "base/Uuid.h"
#include "tls/ParsedServerHello.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sorvanite {

// The one record in which every TLS probe ends, failures and timeouts included.
// Aggregate initialization takes the fields in declaration order.
struct TLSInspectionResult {
    // The nil UUID when the system random generator fails: the result is still delivered.
    Uuid id = Uuid::randomOrNil();
    Iso8601::TimePoint timestamp;
    std::string host;
    std::uint16_t port = 0;
    std::string tlsVersion;
    std::string ciphersuite;
    std::string keyExchangeGroup;
    std::optional<std::uint16_t> keyExchangeCode;
    bool isPostQuantum = false;
    bool isHelloRetryRequest = false;
    std::string certSummary;
    bool isTLS13 = false;
    bool viaTor = false;
    std::optional<std::string> errorMessage;

    bool operator==(const TLSInspectionResult&) const = default;

    // "N/A" without a code, else "0x%04X" (4588 gives "0x11EC").
    std::string keyExchangeHex() const;

    // A fresh id (nil when none can be drawn), the given time, and the eight fields of `hello` one to one.
    static TLSInspectionResult make(Iso8601::TimePoint timestamp, std::string host, std::uint16_t port,
                                    const ParsedServerHello& hello, std::string certSummary, bool viaTor);

    // The object of the JSON export: the field names as keys, the id as its text, the timestamp in
    // ISO 8601; keyExchangeCode and errorMessage only when present.
    nlohmann::json toJson() const;

    // Requires the twelve other keys with values of the right type; reads keyExchangeCode and
    // errorMessage when present and not null; ignores other keys. Throws JsonDecodingError.
    static TLSInspectionResult fromJson(const nlohmann::json& object);
};

} // namespace sorvanite
