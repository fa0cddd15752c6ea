/*
 * Maps a sealed box to and from JSON and supplies the date reader that bookmarks and archives
 * share. Reading checks structure only: the algorithm label and the Base64 texts are taken as they
 * are, and HxSessionVault::open judges them later.
 */
#include "vault/HxSealedBox.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"

namespace sorvanite {

Iso8601::TimePoint readIso8601Date(const nlohmann::json& value, std::string_view path)
{
    auto text = JsonReader::readString(value, path);
    auto date = Iso8601::parse(text);
    // The message quotes the rejected text, and the path tells which member held it.
    if (!date)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, std::string(path),
                                "\"" + text + "\" is not an ISO-8601 date");
    return *date;
}

nlohmann::ordered_json HxSealedBox::toJson() const
{
    nlohmann::ordered_json object;
    object["algorithm"] = algorithm;
    object["encapsulatedKeyBase64"] = encapsulatedKeyBase64;
    object["ciphertextBase64"] = ciphertextBase64;
    // The text holds whole seconds, so a box stamped with a finer time may not compare equal to
    // its copy read back.
    object["createdAt"] = Iso8601::format(createdAt);
    return object;
}

HxSealedBox HxSealedBox::fromJson(const nlohmann::json& object, std::string_view path)
{
    JsonReader::requireObject(object, path);
    auto member = [&](std::string_view key) -> const nlohmann::json& {
        return JsonReader::requiredMember(object, key, path);
    };
    using JsonReader::memberPath;
    HxSealedBox box;
    box.algorithm = JsonReader::readString(member("algorithm"), memberPath(path, "algorithm"));
    box.encapsulatedKeyBase64 =
        JsonReader::readString(member("encapsulatedKeyBase64"), memberPath(path, "encapsulatedKeyBase64"));
    box.ciphertextBase64 = JsonReader::readString(member("ciphertextBase64"), memberPath(path, "ciphertextBase64"));
    box.createdAt = readIso8601Date(member("createdAt"), memberPath(path, "createdAt"));
    return box;
}

std::string HxSealedBox::prettyJson() const
{
    return JsonWriter::write(toJson(), JsonWriter::Style::prettySorted);
}

// Turns the exceptions of parsing and of fromJson into a returned error, so malformed text and a
// missing member reach the caller in the same way.
std::expected<HxSealedBox, JsonDecodingError> HxSealedBox::decode(std::string_view jsonText)
{
    try {
        return fromJson(JsonReader::parseOrThrow(jsonText));
    } catch (const JsonDecodingError& error) {
        return std::unexpected(error);
    }
}

} // namespace sorvanite
