#include "threat/ThreatJson.h"

namespace sorvanite::ThreatJson {

std::string requiredText(const nlohmann::json& object, std::string_view key)
{
    return JsonReader::readString(JsonReader::requiredMember(object, key), key);
}

Uuid requiredUuid(const nlohmann::json& object, std::string_view key)
{
    std::string text = requiredText(object, key);
    auto uuid = Uuid::parse(text);
    if (!uuid)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, std::string(key),
                                "\"" + text + "\" is not a UUID");
    return *uuid;
}

Iso8601::TimePoint requiredDate(const nlohmann::json& object, std::string_view key)
{
    std::string text = requiredText(object, key);
    auto date = Iso8601::parse(text);
    if (!date)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, std::string(key),
                                "\"" + text + "\" is not an ISO 8601 date");
    return *date;
}

JsonDecodingError nestedError(const JsonDecodingError& error, const std::string& path)
{
    std::string message = error.what();
    if (!error.path().empty() && message.starts_with(error.path() + ": "))
        message.erase(0, error.path().size() + 2);
    return JsonDecodingError(error.kind(), error.path().empty() ? path : path + "." + error.path(), message);
}

} // namespace sorvanite::ThreatJson
