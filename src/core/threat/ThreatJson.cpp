/*
 * Reads required JSON members as text, UUIDs or dates and reports failures as decoding errors that
 * carry the member's path. UUIDs and dates go through one template: text first, then a parser
 * whose empty result becomes the error.
 */
#include "threat/ThreatJson.h"

namespace sorvanite::ThreatJson {

std::string requiredText(const nlohmann::json& object, std::string_view key)
{
    return JsonReader::readString(JsonReader::requiredMember(object, key), key);
}

namespace {

// The member's text read by `parse`, or dataCorrupted naming what it should have been.
template<typename Parse>
auto requiredParsed(const nlohmann::json& object, std::string_view key, Parse parse, std::string_view what)
{
    std::string text = requiredText(object, key);
    auto value = parse(text);
    if (!value)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, std::string(key),
                                "\"" + text + "\" is not " + std::string(what));
    return *value;
}

} // namespace

Uuid requiredUuid(const nlohmann::json& object, std::string_view key)
{
    return requiredParsed(object, key, Uuid::parse, "a UUID");
}

Iso8601::TimePoint requiredDate(const nlohmann::json& object, std::string_view key)
{
    return requiredParsed(object, key, Iso8601::parse, "an ISO 8601 date");
}

JsonDecodingError nestedError(const JsonDecodingError& error, const std::string& path)
{
    std::string message = error.what();
    // The old path is cut from the text because the new error carries the longer one. Under
    // "match", an error with path "severity" and text "severity: bad" loses 8 + 2 characters and
    // becomes path "match.severity" with text "bad".
    if (!error.path().empty() && message.starts_with(error.path() + ": "))
        message.erase(0, error.path().size() + 2);
    // An error without a path of its own takes the outer path alone, with no trailing dot.
    return JsonDecodingError(error.kind(), error.path().empty() ? path : path + "." + error.path(), message);
}

} // namespace sorvanite::ThreatJson
