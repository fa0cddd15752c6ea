#include "assistant/GeminiChatMessage.h"

#include "base/JsonReader.h"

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
    std::string idText = JsonReader::readString(JsonReader::requiredMember(object, "id"), "id");
    auto id = Uuid::parse(idText);
    if (!id)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "id", "\"" + idText + "\" is not a UUID");
    std::string timeText = JsonReader::readString(JsonReader::requiredMember(object, "timestamp"), "timestamp");
    auto timestamp = Iso8601::parse(timeText);
    if (!timestamp)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "timestamp",
                                "\"" + timeText + "\" is not an ISO 8601 date");
    return GeminiChatMessage{
        .id = *id,
        .role = decodeRawValue<GeminiChatRole>(JsonReader::requiredMember(object, "role"), "role"),
        .text = JsonReader::readString(JsonReader::requiredMember(object, "text"), "text"),
        .attachmentSummary = optionalText(object, "attachmentSummary"),
        .modelID = optionalText(object, "modelID"),
        .providerName = optionalText(object, "providerName"),
        .timestamp = *timestamp,
    };
}

} // namespace sorvanite
