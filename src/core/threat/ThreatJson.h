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

} // namespace sorvanite::ThreatJson
