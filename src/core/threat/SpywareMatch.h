#pragma once

#include "base/JsonDecodingError.h"
#include "base/Uuid.h"
#include "threat/FindingSeverity.h"
#include "threat/IoCType.h"
#include "threat/SharedText.h"

#include <nlohmann/json.hpp>
#include <string>

namespace sorvanite {

// The result of one indicator check: which indicator (or heuristic) matched what, and why.
// Immutable; identified by `id`. A match made from an indicator shares the indicator's campaign,
// source and description, and so do the log entries and copies made of it.
class SpywareMatch {
public:
    SpywareMatch(Uuid id, FindingSeverity severity, IoCType iocType, std::string matchedValue,
                 std::string indicatorValue, std::string campaign, std::string source, std::string details)
        : SpywareMatch(id, severity, iocType, std::move(matchedValue), std::move(indicatorValue),
                       SharedText(std::move(campaign)), SharedText(std::move(source)), SharedText(std::move(details)))
    {
    }
    SpywareMatch(Uuid id, FindingSeverity severity, IoCType iocType, std::string matchedValue,
                 std::string indicatorValue, SharedText campaign, SharedText source, SharedText details)
        : m_id(id)
        , m_severity(severity)
        , m_iocType(iocType)
        , m_matchedValue(std::move(matchedValue))
        , m_indicatorValue(std::move(indicatorValue))
        , m_campaign(std::move(campaign))
        , m_source(std::move(source))
        , m_details(std::move(details))
    {
    }

    const Uuid& id() const { return m_id; }
    FindingSeverity severity() const { return m_severity; }
    IoCType iocType() const { return m_iocType; }
    const std::string& matchedValue() const { return m_matchedValue; }
    const std::string& indicatorValue() const { return m_indicatorValue; }
    const std::string& campaign() const { return m_campaign.text(); }
    const std::string& source() const { return m_source.text(); }
    const std::string& details() const { return m_details.text(); }
    // The same texts, for a value that shares them (a finding made from this match).
    const SharedText& sharedCampaign() const { return m_campaign; }
    const SharedText& sharedSource() const { return m_source; }
    const SharedText& sharedDetails() const { return m_details; }

    bool operator==(const SpywareMatch&) const = default;

    // Members "id", "severity", "iocType", "matchedValue", "indicatorValue", "campaign",
    // "source", "details"; all required on decoding.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError.
    static SpywareMatch fromJson(const nlohmann::json& object);

private:
    Uuid m_id;
    FindingSeverity m_severity;
    IoCType m_iocType;
    std::string m_matchedValue;
    std::string m_indicatorValue;
    SharedText m_campaign;
    SharedText m_source;
    SharedText m_details;
};

} // namespace sorvanite
