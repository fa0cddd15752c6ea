#include "engine/policy/TunnelLaunchPlan.h"

#include "base/JsonReader.h"
#include "base/UnicodeText.h"
#include "tunnel/QuantumVPNManager.h"

namespace sorvanite {

namespace {

// The host comparisons are exact, as the built-in relay's profile writes its host.
bool namesLoopbackRelay(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost";
}

// The "host" member of a saved profile that does not pass the profile check, when it is a
// JSON object with a text host at all.
std::optional<std::string> hostOfUnusableProfile(std::string_view json)
{
    auto parsed = JsonReader::parse(json);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto& document = *parsed;
    auto host = document.find("host");
    if (host == document.end() || !host->is_string())
        return std::nullopt;
    return host->get<std::string>();
}

} // namespace

TunnelLaunchPlan TunnelLaunchPlan::forLaunch(const AppSettings& settings)
{
    if (settings.quantumVPNMode != QuantumVPNMode::quantumBrowserTunnel && settings.quantumVPNMode != QuantumVPNMode::dualHybrid)
        return {};
    const bool storeChoice = !settings.quantumVPNUseBuiltInLocalRelay;
    TunnelLaunchPlan builtIn{Start::builtInRelay, std::nullopt, storeChoice, std::nullopt};
    if (settings.quantumVPNUseBuiltInLocalRelay || UnicodeText::trimmedView(settings.zaraderUzazirProfileJSON).empty())
        return builtIn;

    auto parsed = QuantumVPNManager::parseProfile(settings.zaraderUzazirProfileJSON);
    if (parsed) {
        if (namesLoopbackRelay(parsed->host))
            return builtIn;
        return {Start::savedProfile, std::move(*parsed), false, std::nullopt};
    }
    auto host = hostOfUnusableProfile(UnicodeText::trimmedView(settings.zaraderUzazirProfileJSON));
    if (host && namesLoopbackRelay(*host))
        return builtIn;
    return {Start::nothing, std::nullopt, false, parsed.error().description()};
}

} // namespace sorvanite
