/*
 * Converts one bookmark to and from its JSON object. Reading checks that the value is an object,
 * then that the id is a UUID, and reports each failure with the path of the member concerned; the
 * title and URL pass through as plain text.
 */
#include "vault/EncryptedBookmark.h"

#include "base/JsonReader.h"
#include "vault/HxSealedBox.h"

namespace sorvanite {

// Flooring drops the fraction, so 12:00:00.9 is held as 12:00:00. Without it a bookmark would
// differ from its own copy read back from JSON.
EncryptedBookmark::EncryptedBookmark(Uuid id, std::string title, std::string url, Iso8601::TimePoint createdAt)
    : title(std::move(title))
    , url(std::move(url))
    , m_id(id)
    , m_createdAt(std::chrono::floor<std::chrono::seconds>(createdAt))
{
}

nlohmann::ordered_json EncryptedBookmark::toJson() const
{
    nlohmann::ordered_json object;
    object["id"] = m_id.string();
    object["title"] = title;
    object["url"] = url;
    object["createdAt"] = Iso8601::format(m_createdAt);
    return object;
}

EncryptedBookmark EncryptedBookmark::fromJson(const nlohmann::json& object, std::string_view path)
{
    using JsonReader::memberPath;
    JsonReader::requireObject(object, path);
    auto member = [&](std::string_view key) -> const nlohmann::json& {
        return JsonReader::requiredMember(object, key, path);
    };
    auto idText = JsonReader::readString(member("id"), memberPath(path, "id"));
    auto id = Uuid::parse(idText);
    if (!id)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, memberPath(path, "id"),
                                "\"" + idText + "\" is not a UUID");
    // C++ does not fix the order in which these arguments are evaluated, so with several bad
    // members any one of them may be the one reported.
    return EncryptedBookmark(*id, JsonReader::readString(member("title"), memberPath(path, "title")),
                             JsonReader::readString(member("url"), memberPath(path, "url")),
                             readIso8601Date(member("createdAt"), memberPath(path, "createdAt")));
}

} // namespace sorvanite
