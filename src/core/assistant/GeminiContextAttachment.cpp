#include "assistant/GeminiContextAttachment.h"

#include "base/JsonReader.h"
#include "base/UnicodeText.h"

namespace sorvanite {
namespace {

std::string cappedContent(std::string_view content)
{
    using Attachment = GeminiContextAttachment;
    // A text of at most 8,000 bytes cannot hold more than 8,000 characters.
    if (content.size() <= Attachment::maximumContentCharacters
        || UnicodeText::graphemeCount(content) <= Attachment::maximumContentCharacters)
        return std::string(content);
    return UnicodeText::graphemePrefix(content, Attachment::maximumContentCharacters)
        + std::string(Attachment::truncationMarker);
}

} // namespace

GeminiContextAttachment::GeminiContextAttachment(Uuid id, std::string kind, std::string title, std::string_view content)
    : m_id(id)
    , m_kind(std::move(kind))
    , m_title(std::move(title))
    , m_content(cappedContent(content))
{
}

GeminiContextAttachment::GeminiContextAttachment(Decoded, Uuid id, std::string kind, std::string title,
                                                 std::string content)
    : m_id(id)
    , m_kind(std::move(kind))
    , m_title(std::move(title))
    , m_content(std::move(content))
{
}

nlohmann::ordered_json GeminiContextAttachment::toJson() const
{
    nlohmann::ordered_json object;
    object["id"] = m_id.string();
    object["kind"] = m_kind;
    object["title"] = m_title;
    object["content"] = m_content;
    return object;
}

GeminiContextAttachment GeminiContextAttachment::fromJson(const nlohmann::json& object)
{
    JsonReader::requireObject(object);
    std::string idText = JsonReader::readString(JsonReader::requiredMember(object, "id"), "id");
    auto id = Uuid::parse(idText);
    if (!id)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "id", "\"" + idText + "\" is not a UUID");
    auto text = [&](std::string_view key) { return JsonReader::readString(JsonReader::requiredMember(object, key), key); };
    return GeminiContextAttachment(Decoded{}, *id, text("kind"), text("title"), text("content"));
}

} // namespace sorvanite
