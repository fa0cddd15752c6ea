#include "assistant/GeminiContextAttachment.h"

#include "base/UnicodeText.h"
#include "threat/ThreatJson.h"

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
    return GeminiContextAttachment(Decoded{}, ThreatJson::requiredUuid(object, "id"),
                                   ThreatJson::requiredText(object, "kind"), ThreatJson::requiredText(object, "title"),
                                   ThreatJson::requiredText(object, "content"));
}

} // namespace sorvanite
