#pragma once

#include "base/Iso8601.h"
#include "base/JsonReader.h"
#include "base/Uuid.h"

#include <string>
#include <string_view>

// Readers for the members that the threat records share; each throws JsonDecodingError.
namespace sorvanite::ThreatJson {

// A required text member.
std::string requiredText(const nlohmann::json& object, std::string_view key);

// A required UUID member in its 36-character text form (either case).
Uuid requiredUuid(const nlohmann::json& object, std::string_view key);

// A required ISO 8601 date member.
Iso8601::TimePoint requiredDate(const nlohmann::json& object, std::string_view key);

// The error with `path` put in front of its own path ("match" and "severity" give
// "match.severity").
JsonDecodingError nestedError(const JsonDecodingError& error, const std::string& path);

// Runs `decode` for the member at `path`, naming that path in any JsonDecodingError it throws.
template<typename Decode>
auto decodeNested(const std::string& path, Decode decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const JsonDecodingError& error) {
        throw nestedError(error, path);
    }
}

} // namespace sorvanite::ThreatJson
