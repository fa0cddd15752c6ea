#include "threat/SpywareDetectionEvent.h"

#include "threat/ThreatJson.h"

namespace sorvanite {

nlohmann::ordered_json SpywareDetectionEvent::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = m_id.string();
    object["timestamp"] = Iso8601::format(m_timestamp);
    object["action"] = m_action;
    object["target"] = m_target;
    object["match"] = m_match.toJson();
    return object;
}

std::expected<SpywareDetectionEvent, JsonDecodingError> SpywareDetectionEvent::fromJson(const nlohmann::json& object)
{
    using namespace ThreatJson;
    try {
        JsonReader::requireObject(object);
        Uuid id = requiredUuid(object, "id");
        auto timestamp = requiredDate(object, "timestamp");
        std::string action = requiredText(object, "action");
        std::string target = requiredText(object, "target");
        auto match = SpywareMatch::fromJson(JsonReader::requiredMember(object, "match"));
        if (!match) {
            const auto& error = match.error();
            std::string message = error.what();
            if (!error.path().empty() && message.starts_with(error.path() + ": "))
                message.erase(0, error.path().size() + 2);
            throw JsonDecodingError(error.kind(), error.path().empty() ? "match" : "match." + error.path(), message);
        }
        return SpywareDetectionEvent(id, timestamp, std::move(action), std::move(target), std::move(*match));
    } catch (const JsonDecodingError& error) {
        return std::unexpected(error);
    }
}

} // namespace sorvanite
