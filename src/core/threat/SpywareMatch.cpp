/*
 * Converts a match to a JSON object and back. Encoding writes the members in a set order, which
 * the ordered object keeps. Decoding reads them one after another, so the first missing or
 * malformed member ends it with an exception and no partly filled match is built.
 */
#include "threat/SpywareMatch.h"

#include "threat/ThreatJson.h"

namespace sorvanite {

nlohmann::ordered_json SpywareMatch::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = m_id.string();
    // The enums are written as their raw text, the same form that fromJson passes to
    // decodeRawValue, so changing a raw value makes JSON written earlier undecodable.
    object["severity"] = std::string(rawValue(m_severity));
    object["iocType"] = std::string(rawValue(m_iocType));
    object["matchedValue"] = m_matchedValue;
    object["indicatorValue"] = m_indicatorValue;
    object["campaign"] = campaign();
    object["source"] = source();
    object["details"] = details();
    return object;
}

SpywareMatch SpywareMatch::fromJson(const nlohmann::json& object)
{
    using namespace ThreatJson;
    JsonReader::requireObject(object);
    Uuid id = requiredUuid(object, "id");
    auto severity = decodeRawValue<FindingSeverity>(JsonReader::requiredMember(object, "severity"), "severity");
    auto iocType = decodeRawValue<IoCType>(JsonReader::requiredMember(object, "iocType"), "iocType");
    std::string matchedValue = requiredText(object, "matchedValue");
    std::string indicatorValue = requiredText(object, "indicatorValue");
    std::string campaign = requiredText(object, "campaign");
    std::string source = requiredText(object, "source");
    std::string details = requiredText(object, "details");
    // Plain strings select the constructor that wraps campaign, source and details in SharedText
    // itself.
    return SpywareMatch(id, severity, iocType, std::move(matchedValue), std::move(indicatorValue),
                        std::move(campaign), std::move(source), std::move(details));
}

} // namespace sorvanite
