/*
 * Builds the record of one probe from a parsed ServerHello and converts it to and from JSON.
 * toJson() and fromJson() share their key names, so a key renamed in one must be renamed in the
 * other. Optional fields are left out when empty, and reading accepts their absence, while a
 * missing or malformed required member ends in an exception.
 */
#include "tls/TLSInspectionResult.h"

#include "base/JsonDecodingError.h"
#include "base/JsonReader.h"
#include "tls/TLSNames.h"

namespace sorvanite {

std::string TLSInspectionResult::keyExchangeHex() const
{
    return keyExchangeCode ? TLSNames::hex16(*keyExchangeCode) : "N/A";
}

TLSInspectionResult TLSInspectionResult::make(Iso8601::TimePoint timestamp, std::string host, std::uint16_t port,
                                              const ParsedServerHello& hello, std::string certSummary, bool viaTor)
{
    // The values are matched to fields by position alone. Several neighbours share a type, such as
    // the three strings from tlsVersion on, so a swapped pair would still compile. isTLS13 comes
    // after certSummary here, apart from the other values taken from the hello.
    return {Uuid::randomOrNil(),
            timestamp,
            std::move(host),
            port,
            hello.tlsVersion,
            hello.ciphersuite,
            hello.keyExchangeGroup,
            hello.keyExchangeCode,
            hello.isPostQuantum,
            hello.isHelloRetryRequest,
            std::move(certSummary),
            hello.isTLS13,
            viaTor,
            hello.errorMessage};
}

nlohmann::json TLSInspectionResult::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = id.string();
    object["timestamp"] = Iso8601::format(timestamp);
    object["host"] = host;
    object["port"] = port;
    object["tlsVersion"] = tlsVersion;
    object["ciphersuite"] = ciphersuite;
    object["keyExchangeGroup"] = keyExchangeGroup;
    // An empty code leaves the key out instead of writing null.
    if (keyExchangeCode)
        object["keyExchangeCode"] = *keyExchangeCode;
    object["isPostQuantum"] = isPostQuantum;
    object["isHelloRetryRequest"] = isHelloRetryRequest;
    object["certSummary"] = certSummary;
    object["isTLS13"] = isTLS13;
    object["viaTor"] = viaTor;
    if (errorMessage)
        object["errorMessage"] = *errorMessage;
    return object;
}

TLSInspectionResult TLSInspectionResult::fromJson(const nlohmann::json& object)
{
    using namespace JsonReader;
    requireObject(object);
    auto text = [&](std::string_view key) { return readString(requiredMember(object, key), key); };
    auto flag = [&](std::string_view key) { return readBool(requiredMember(object, key), key); };

    auto idText = text("id");
    // A member can be a string and still not hold a UUID, so the parse result is checked
    // separately; the timestamp below is treated alike.
    auto id = Uuid::parse(idText);
    if (!id)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "id", "not a UUID: " + idText);
    auto timestampText = text("timestamp");
    auto timestamp = Iso8601::parse(timestampText);
    if (!timestamp)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "timestamp",
                                "not an ISO 8601 date: " + timestampText);

    // Braced initializers are evaluated from left to right, so when several members are bad, the
    // first in field order is the one reported, after id and timestamp.
    TLSInspectionResult result{*id,
                               *timestamp,
                               text("host"),
                               readInt<std::uint16_t>(requiredMember(object, "port"), 0, 65535, "port"),
                               text("tlsVersion"),
                               text("ciphersuite"),
                               text("keyExchangeGroup"),
                               std::nullopt,
                               flag("isPostQuantum"),
                               flag("isHelloRetryRequest"),
                               text("certSummary"),
                               flag("isTLS13"),
                               flag("viaTor"),
                               std::nullopt};
    // The two optional fields start empty above and are filled only when their key is found, so an
    // object without them still yields a complete result.
    if (const auto* code = optionalMember(object, "keyExchangeCode"))
        result.keyExchangeCode = readInt<std::uint16_t>(*code, 0, 65535, "keyExchangeCode");
    if (const auto* error = optionalMember(object, "errorMessage"))
        result.errorMessage = readString(*error, "errorMessage");
    return result;
}

} // namespace sorvanite
