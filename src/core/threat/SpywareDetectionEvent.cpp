/*
 * Turns a detection log entry into a JSON object and back, leaving the nested match to
 * SpywareMatch's own toJson and fromJson.
 */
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

SpywareDetectionEvent SpywareDetectionEvent::fromJson(const nlohmann::json& object)
{
    using namespace ThreatJson;
    JsonReader::requireObject(object);
    // Members are read in separate statements, so their order is fixed: when both "id" and
    // "timestamp" are bad, the "id" error is the one thrown.
    Uuid id = requiredUuid(object, "id");
    auto timestamp = requiredDate(object, "timestamp");
    std::string action = requiredText(object, "action");
    std::string target = requiredText(object, "target");
    SpywareMatch match = decodeNested(
        "match", [&] { return SpywareMatch::fromJson(JsonReader::requiredMember(object, "match")); });
    return SpywareDetectionEvent(id, timestamp, std::move(action), std::move(target), std::move(match));
}

} // namespace sorvanite
