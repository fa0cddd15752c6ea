#pragma once

#include "base/JsonDecodingError.h"
#include "base/Uuid.h"
#include "threat/FindingSeverity.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sorvanite {

// One observation of a forensic scan. Immutable; identified by `id`.
class ForensicFinding {
public:
    ForensicFinding(Uuid id, std::string category, FindingSeverity severity, std::string title,
                    std::string pathOrTarget, std::string details, std::optional<std::string> matchedCampaign)
        : m_id(id)
        , m_category(std::move(category))
        , m_severity(severity)
        , m_title(std::move(title))
        , m_pathOrTarget(std::move(pathOrTarget))
        , m_details(std::move(details))
        , m_matchedCampaign(std::move(matchedCampaign))
    {
    }

    const Uuid& id() const { return m_id; }
    const std::string& category() const { return m_category; }
    FindingSeverity severity() const { return m_severity; }
    const std::string& title() const { return m_title; }
    const std::string& pathOrTarget() const { return m_pathOrTarget; }
    const std::string& details() const { return m_details; }
    const std::optional<std::string>& matchedCampaign() const { return m_matchedCampaign; }

    bool operator==(const ForensicFinding&) const = default;

    // Members "id", "category", "severity", "title", "pathOrTarget", "details" (required) and
    // "matchedCampaign" (written only when present; missing or null reads as absent).
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError.
    static ForensicFinding fromJson(const nlohmann::json& object);

private:
    Uuid m_id;
    std::string m_category;
    FindingSeverity m_severity;
    std::string m_title;
    std::string m_pathOrTarget;
    std::string m_details;
    std::optional<std::string> m_matchedCampaign;
};

} // namespace sorvanite
