#pragma once

#include "base/Iso8601.h"
#include "base/JsonDecodingError.h"
#include "base/Uuid.h"
#include "threat/SpywareMatch.h"

#include <nlohmann/json.hpp>
#include <string>

namespace sorvanite {

// One entry of the detection log: what the browser did ("Blocked Navigation", "Download Scan"),
// to what, when, and the match that caused it. Immutable; identified by `id`.
class SpywareDetectionEvent {
public:
    SpywareDetectionEvent(Uuid id, Iso8601::TimePoint timestamp, std::string action, std::string target,
                          SpywareMatch match)
        : m_id(id)
        , m_timestamp(timestamp)
        , m_action(std::move(action))
        , m_target(std::move(target))
        , m_match(std::move(match))
    {
    }

    const Uuid& id() const { return m_id; }
    Iso8601::TimePoint timestamp() const { return m_timestamp; }
    const std::string& action() const { return m_action; }
    const std::string& target() const { return m_target; }
    const SpywareMatch& match() const { return m_match; }

    bool operator==(const SpywareDetectionEvent&) const = default;

    // Members "id", "timestamp" (ISO 8601), "action", "target", "match" (a nested match
    // object); all required on decoding.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError.
    static SpywareDetectionEvent fromJson(const nlohmann::json& object);

private:
    Uuid m_id;
    Iso8601::TimePoint m_timestamp;
    std::string m_action;
    std::string m_target;
    SpywareMatch m_match;
};

} // namespace sorvanite
