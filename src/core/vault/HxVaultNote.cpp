/*
 * Converts a note to and from a JSON object, extending the caller's path for each member it reads
 * so that a failure can name the place where it happened.
 */
#include "vault/HxVaultNote.h"

#include "base/JsonReader.h"

namespace sorvanite {

nlohmann::ordered_json HxVaultNote::toJson() const
{
    // An ordered object keeps insertion order, so the members are written as id, label, sealedBox.
    nlohmann::ordered_json object;
    object["id"] = id.string();
    object["label"] = label;
    object["sealedBox"] = sealedBox.toJson();
    return object;
}

HxVaultNote HxVaultNote::fromJson(const nlohmann::json& object, std::string_view path)
{
    using JsonReader::memberPath;
    JsonReader::requireObject(object, path);
    auto idText = JsonReader::readString(JsonReader::requiredMember(object, "id", path), memberPath(path, "id"));
    auto id = Uuid::parse(idText);
    // Any string passes the read above; text that does not parse as a UUID is rejected here and
    // quoted in the error.
    if (!id)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, memberPath(path, "id"),
                                "\"" + idText + "\" is not a UUID");
    auto label =
        JsonReader::readString(JsonReader::requiredMember(object, "label", path), memberPath(path, "label"));
    auto box = HxSealedBox::fromJson(JsonReader::requiredMember(object, "sealedBox", path),
                                     memberPath(path, "sealedBox"));
    return HxVaultNote{*id, std::move(label), std::move(box)};
}

} // namespace sorvanite
