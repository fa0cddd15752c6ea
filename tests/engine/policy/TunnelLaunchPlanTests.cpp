/*
 * Checks how saved settings become a launch plan: start nothing, start the built-in relay, or use
 * the saved profile, along with whether the built-in choice is to be stored. The helpers build
 * profiles from freshly generated keys, so that they parse, and can spoil the pin of one on
 * purpose. A table then runs many settings through forLaunch, and two further tests look at the
 * profile and the problem text a plan carries.
 */
#include "engine/policy/TunnelLaunchPlan.h"

#include "crypto/MlKem.h"
#include "crypto/X25519.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sorvanite {
namespace {

using Start = TunnelLaunchPlan::Start;

// Keys are new on each call, so two profiles for the same host differ. A test that compares
// profiles has to keep the one it saved.
ZaraderUzazirProfile pinnedProfile(const std::string& host)
{
    auto mlkem = MlKem1024::generateKeyPair();
    auto x25519 = X25519::generateKeyPair();
    // Throws because gtest's fatal assertions work only in functions returning void. The exception
    // still fails the calling test.
    if (!mlkem || !x25519)
        throw std::runtime_error("key generation failed");
    auto profile = ZaraderUzazirProfile::pinning("Relay", host, 8443, mlkem->encapsulationKey.bytes(), x25519->publicKey);
    if (!profile)
        throw std::runtime_error(profile.error().message);
    return *profile;
}

// The same profile with a pin that no longer matches its keys.
std::string withBrokenPin(ZaraderUzazirProfile profile)
{
    // Keeps the 64 characters of a SHA-256 in hex, so the pin is wrong in content and not in
    // length. The host stays readable in the JSON, which the loopback case below depends on.
    profile.serverFingerprintSHA256 = std::string(64, '0');
    return profile.toJson().dump();
}

AppSettings launchSettings(QuantumVPNMode mode, std::string profileJSON, bool useBuiltIn = false)
{
    AppSettings settings;
    settings.quantumVPNMode = mode;
    settings.zaraderUzazirProfileJSON = std::move(profileJSON);
    settings.quantumVPNUseBuiltInLocalRelay = useBuiltIn;
    return settings;
}

TEST(TunnelLaunchPlan, TheBuiltInRelayOnlyForNoProfileOrALoopbackOne)
{
    const auto remote = pinnedProfile("relay.example");
    const auto loopback = pinnedProfile("127.0.0.1");
    const auto localhost = pinnedProfile("localhost");
    const auto tunnel = QuantumVPNMode::quantumBrowserTunnel;
    // The full plan expected when the built-in relay is picked on the user's behalf: no profile,
    // no problem, and the choice to be stored.
    const TunnelLaunchPlan builtInAndStore{Start::builtInRelay, std::nullopt, true, std::nullopt};

    struct Case {
        const char* name;
        AppSettings settings;
        Start start;
        bool storeChoice;
    };
    const std::vector<Case> cases{
        {"mode off", launchSettings(QuantumVPNMode::off, remote.toJson().dump()), Start::nothing, false},
        {"system VPN mode", launchSettings(QuantumVPNMode::wireGuardRosenpass, ""), Start::nothing, false},
        {"built-in chosen", launchSettings(tunnel, remote.toJson().dump(), true), Start::builtInRelay, false},
        {"no profile", launchSettings(tunnel, ""), Start::builtInRelay, true},
        {"blank profile", launchSettings(tunnel, " \n\t"), Start::builtInRelay, true},
        {"loopback profile", launchSettings(tunnel, loopback.toJson().dump()), Start::builtInRelay, true},
        {"localhost profile", launchSettings(tunnel, localhost.toJson().dump()), Start::builtInRelay, true},
        {"loopback profile that no longer parses", launchSettings(tunnel, withBrokenPin(loopback)), Start::builtInRelay, true},
        {"remote profile", launchSettings(tunnel, remote.toJson().dump()), Start::savedProfile, false},
        {"remote profile, dual mode", launchSettings(QuantumVPNMode::dualHybrid, remote.toJson().dump()),
         Start::savedProfile, false},
        {"remote profile that no longer parses", launchSettings(tunnel, withBrokenPin(remote)), Start::nothing, false},
        {"cut-off remote profile", launchSettings(tunnel, R"({"name":"Relay","host":"relay.example")"), Start::nothing, false},
        {"not JSON at all", launchSettings(tunnel, "relay.example:8443"), Start::nothing, false},
        {"capital LOCALHOST is no loopback relay name", launchSettings(tunnel, R"({"host":"LOCALHOST"})"), Start::nothing, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto plan = TunnelLaunchPlan::forLaunch(testCase.settings);
        EXPECT_EQ(plan.start, testCase.start);
        EXPECT_EQ(plan.storeBuiltInRelayChoice, testCase.storeChoice);
        EXPECT_EQ(plan.profile.has_value(), testCase.start == Start::savedProfile);
        // Comparing the whole plan also shows that the loopback profile with the broken pin
        // reports no problem.
        if (testCase.start == Start::builtInRelay && testCase.storeChoice) {
            EXPECT_EQ(plan, builtInAndStore);
        }
    }
}

TEST(TunnelLaunchPlan, ARemoteProfileIsUsedAsSaved)
{
    const auto remote = pinnedProfile("relay.example");
    auto plan = TunnelLaunchPlan::forLaunch(launchSettings(QuantumVPNMode::quantumBrowserTunnel, remote.toJson().dump()));
    ASSERT_EQ(plan.start, Start::savedProfile);
    // Equality covers the trip through JSON: the parsed profile matches the one that was dumped.
    EXPECT_EQ(plan.profile, remote);
    EXPECT_FALSE(plan.profileProblem.has_value());
}

TEST(TunnelLaunchPlan, AnUnusableRemoteProfileSaysWhy)
{
    auto plan = TunnelLaunchPlan::forLaunch(
        launchSettings(QuantumVPNMode::quantumBrowserTunnel, withBrokenPin(pinnedProfile("relay.example"))));
    EXPECT_EQ(plan.start, Start::nothing);
    // An unusable remote profile must not lead to a stored switch to the built-in relay.
    EXPECT_FALSE(plan.storeBuiltInRelayChoice);
    // Fatal, since the next line dereferences the optional.
    ASSERT_TRUE(plan.profileProblem.has_value());
    EXPECT_FALSE(plan.profileProblem->empty());
}

} // namespace
} // namespace sorvanite
