#include "assistant/GeminiChatMessage.h"

#include "base/JsonReader.h"
#include "threat/ThreatJson.h"

namespace sorvanite {
namespace {

std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view key)
{
    const auto* member = JsonReader::optionalMember(object, key);
    if (!member)
        return std::nullopt;
    return JsonReader::readString(*member, key);
}

} // namespace

nlohmann::ordered_json GeminiChatMessage::toJson() const
{
    nlohmann::ordered_json object;
    object["id"] = id.string();
    object["role"] = rawValue(role);
    object["text"] = text;
    if (attachmentSummary)
        object["attachmentSummary"] = *attachmentSummary;
    if (modelID)
        object["modelID"] = *modelID;
    if (providerName)
        object["providerName"] = *providerName;
    object["timestamp"] = Iso8601::format(timestamp);
    return object;
}

GeminiChatMessage GeminiChatMessage::fromJson(const nlohmann::json& object)
{
    JsonReader::requireObject(object);
    return GeminiChatMessage{
        .id = ThreatJson::requiredUuid(object, "id"),
        .role = decodeRawValue<GeminiChatRole>(JsonReader::requiredMember(object, "role"), "role"),
        .text = ThreatJson::requiredText(object, "text"),
        .attachmentSummary = optionalText(object, "attachmentSummary"),
        .modelID = optionalText(object, "modelID"),
        .providerName = optionalText(object, "providerName"),
        .timestamp = ThreatJson::requiredDate(object, "timestamp"),
    };
}

} // namespace sorvanite
