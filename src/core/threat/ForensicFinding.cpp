#include "threat/ForensicFinding.h"

#include "threat/ThreatJson.h"

namespace sorvanite {

nlohmann::ordered_json ForensicFinding::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = m_id.string();
    object["category"] = m_category;
    object["severity"] = std::string(rawValue(m_severity));
    object["title"] = m_title;
    object["pathOrTarget"] = m_pathOrTarget;
    object["details"] = m_details;
    if (m_matchedCampaign)
        object["matchedCampaign"] = *m_matchedCampaign;
    return object;
}

ForensicFinding ForensicFinding::fromJson(const nlohmann::json& object)
{
    using namespace ThreatJson;
    JsonReader::requireObject(object);
    Uuid id = requiredUuid(object, "id");
    std::string category = requiredText(object, "category");
    auto severity = decodeRawValue<FindingSeverity>(JsonReader::requiredMember(object, "severity"), "severity");
    std::string title = requiredText(object, "title");
    std::string pathOrTarget = requiredText(object, "pathOrTarget");
    std::string details = requiredText(object, "details");
    std::optional<std::string> matchedCampaign;
    if (const auto* member = JsonReader::optionalMember(object, "matchedCampaign"))
        matchedCampaign = JsonReader::readString(*member, "matchedCampaign");
    return ForensicFinding(id, std::move(category), severity, std::move(title), std::move(pathOrTarget),
                           std::move(details), std::move(matchedCampaign));
}

} // namespace sorvanite
