#include "assistant/GeminiChatMessage.h"

#include "base/JsonReader.h"
#include "threat/ThreatJson.h"

namespace sorvanite {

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
        .attachmentSummary = JsonReader::optionalString(object, "attachmentSummary"),
        .modelID = JsonReader::optionalString(object, "modelID"),
        .providerName = JsonReader::optionalString(object, "providerName"),
        .timestamp = ThreatJson::requiredDate(object, "timestamp"),
    };
}

} // namespace sorvanite
