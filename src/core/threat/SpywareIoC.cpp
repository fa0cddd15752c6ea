/*
 * Converts an indicator to and from JSON and hashes it by the content of its texts, so it can be a
 * key in unordered containers.
 */
#include "threat/SpywareIoC.h"

#include "threat/ThreatJson.h"

namespace sorvanite {

nlohmann::ordered_json SpywareIoC::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["type"] = std::string(rawValue(m_type));
    object["value"] = m_value;
    object["campaign"] = campaign();
    object["source"] = source();
    object["description"] = description();
    return object;
}

SpywareIoC SpywareIoC::fromJson(const nlohmann::json& object)
{
    using namespace JsonReader;
    requireObject(object);
    auto text = [&object](std::string_view key) { return ThreatJson::requiredText(object, key); };
    IoCType type = decodeRawValue<IoCType>(requiredMember(object, "type"), "type");
    std::string value = text("value");
    std::string campaign = text("campaign");
    std::string source = text("source");
    std::string description = text("description");
    // This constructor wraps each text in a SharedText of its own, so separately decoded
    // indicators share no storage.
    return SpywareIoC(type, std::move(value), std::move(campaign), std::move(source), std::move(description));
}

} // namespace sorvanite

std::size_t std::hash<sorvanite::SpywareIoC>::operator()(const sorvanite::SpywareIoC& indicator) const noexcept
{
    std::size_t seed = 0;
    // Mixing the running seed into each step makes the order of the texts count. The five inputs
    // are those operator== compares, so equal indicators hash alike even when their texts are
    // stored apart.
    auto combine = [&seed](std::string_view text) {
        seed ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(sorvanite::rawValue(indicator.type()));
    combine(indicator.value());
    combine(indicator.campaign());
    combine(indicator.source());
    combine(indicator.description());
    return seed;
}
