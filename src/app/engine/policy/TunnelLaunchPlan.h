#pragma once

#include "settings/AppSettings.h"
#include "tunnel/ZaraderUzazirProfile.h"

#include <optional>
#include <string>

namespace sorvanite {

// What the engine starts for the quantum tunnel at launch, decided from the launch settings
// alone. In the two tunnel modes: the built-in relay when the settings choose it, when there is
// no saved profile, or when the saved profile names the loopback relay ("127.0.0.1" or
// "localhost", also when it no longer parses); the saved profile's relay when it parses.
// A saved remote profile that no longer parses starts nothing and changes no setting: the
// tunnel stays down, so the kill switch keeps blocking, rather than a silent switch to the local
// relay that would report the traffic protected.
struct TunnelLaunchPlan {
    enum class Start {
        nothing,       // the mode starts no tunnel, or the saved profile is unusable
        builtInRelay,  // startBuiltInLocalZaraderUzazir()
        savedProfile,  // startBrowserTunnel(profile)
    };

    Start start = Start::nothing;
    // The parsed saved profile, for `savedProfile`.
    std::optional<ZaraderUzazirProfile> profile;
    // After the built-in relay has started: store `quantumVPNUseBuiltInLocalRelay` = true.
    bool storeBuiltInRelayChoice = false;
    // Why a saved profile was not used: the parse error's description.
    std::optional<std::string> profileProblem;

    static TunnelLaunchPlan forLaunch(const AppSettings& settings);

    bool operator==(const TunnelLaunchPlan&) const = default;
};

} // namespace sorvanite
