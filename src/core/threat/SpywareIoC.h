#pragma once

#include "base/JsonDecodingError.h"
#include "threat/IoCType.h"
#include "threat/SharedText.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace sorvanite {

// One indicator of compromise: an immutable value. `value` is already normalised by whoever
// made it (the parsers, the built-in set). The campaign, source and description are held as
// shared texts: the many indicators of one feed object, and their copies in the store's indexes,
// hold one copy of each.
class SpywareIoC {
public:
    SpywareIoC(IoCType type, std::string value, std::string campaign, std::string source, std::string description)
        : SpywareIoC(type, std::move(value), SharedText(std::move(campaign)), SharedText(std::move(source)),
                     SharedText(std::move(description)))
    {
    }
    SpywareIoC(IoCType type, std::string value, SharedText campaign, SharedText source, SharedText description)
        : m_type(type)
        , m_value(std::move(value))
        , m_campaign(std::move(campaign))
        , m_source(std::move(source))
        , m_description(std::move(description))
    {
    }

    IoCType type() const { return m_type; }
    const std::string& value() const { return m_value; }
    const std::string& campaign() const { return m_campaign.text(); }
    const std::string& source() const { return m_source.text(); }
    const std::string& description() const { return m_description.text(); }
    // The same texts, for a value that shares them (a match made from this indicator).
    const SharedText& sharedCampaign() const { return m_campaign; }
    const SharedText& sharedSource() const { return m_source; }
    const SharedText& sharedDescription() const { return m_description; }

    // Equal when the kinds and all four texts are equal (exact, case-sensitive).
    bool operator==(const SpywareIoC&) const = default;

    // Members "type", "value", "campaign", "source", "description"; all required on decoding.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError.
    static SpywareIoC fromJson(const nlohmann::json& object);

private:
    IoCType m_type;
    std::string m_value;
    SharedText m_campaign;
    SharedText m_source;
    SharedText m_description;
};

} // namespace sorvanite

// Hashes the kind's raw value, then value, campaign, source and description.
template<>
struct std::hash<sorvanite::SpywareIoC> {
    std::size_t operator()(const sorvanite::SpywareIoC& indicator) const noexcept;
};
