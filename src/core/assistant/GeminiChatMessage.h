#pragma once

#include "assistant/GeminiChatRole.h"
#include "base/Iso8601.h"
#include "base/Uuid.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sorvanite {

// One turn of the assistant's conversation, kept in memory only. Equal when all seven fields
// are, the timestamp included.
struct GeminiChatMessage {
    Uuid id;
    GeminiChatRole role;
    std::string text;
    // For a user turn with attachments: each attachment's kind, ": " and title, joined by ", ".
    std::optional<std::string> attachmentSummary;
    // The model the turn was made for or answered by.
    std::optional<std::string> modelID;
    // The back-end the turn was sent to or answered by.
    std::optional<std::string> providerName;
    Iso8601::TimePoint timestamp;

    bool operator==(const GeminiChatMessage&) const = default;

    // Members "id", "role", "text", "attachmentSummary", "modelID", "providerName", "timestamp";
    // absent optionals are left out. The timestamp is ISO 8601 with whole seconds.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError when a required member is missing or any member is malformed.
    static GeminiChatMessage fromJson(const nlohmann::json& object);
};

} // namespace sorvanite
