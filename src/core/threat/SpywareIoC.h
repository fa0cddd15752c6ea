#pragma once

#include "base/JsonDecodingError.h"
#include "threat/IoCType.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace sorvanite {

// One indicator of compromise: an immutable value. `value` is already normalised by whoever
// made it (the parsers, the built-in set).
class SpywareIoC {
public:
    SpywareIoC(IoCType type, std::string value, std::string campaign, std::string source, std::string description)
        : m_type(type)
        , m_value(std::move(value))
        , m_campaign(std::move(campaign))
        , m_source(std::move(source))
        , m_description(std::move(description))
    {
    }

    IoCType type() const { return m_type; }
    const std::string& value() const { return m_value; }
    const std::string& campaign() const { return m_campaign; }
    const std::string& source() const { return m_source; }
    const std::string& description() const { return m_description; }

    // Equal when the kinds and all four texts are equal (exact, case-sensitive).
    bool operator==(const SpywareIoC&) const = default;

    // Members "type", "value", "campaign", "source", "description"; all required on decoding.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError.
    static SpywareIoC fromJson(const nlohmann::json& object);

private:
    IoCType m_type;
    std::string m_value;
    std::string m_campaign;
    std::string m_source;
    std::string m_description;
};

} // namespace sorvanite

// Hashes the kind's raw value, then value, campaign, source and description.
template<>
struct std::hash<sorvanite::SpywareIoC> {
    std::size_t operator()(const sorvanite::SpywareIoC& indicator) const noexcept;
};
