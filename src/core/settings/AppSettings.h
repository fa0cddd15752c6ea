#pragma once

#include "base/JsonDecodingError.h"
#include "search/AnonymousSearchProvider.h"
#include "settings/AIKeySlot.h"
#include "settings/AIProvider.h"
#include "settings/AppTheme.h"
#include "settings/BackgroundStyle.h"
#include "settings/GeminiKeyStorageMode.h"
#include "settings/GeminiModelPreset.h"
#include "settings/HomepageMode.h"
#include "settings/UserAgentPreset.h"
#include "tunnel/QuantumVPNMode.h"

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// Where the default web addresses point. They are deployment settings: change them here.
namespace SettingsDefaults {
inline constexpr std::string_view homepageURL = "https://duckduckgo.com";
inline constexpr std::string_view searxngURL = "https://searx.be/search";
// No hosted relay is operated for this build: the address can never resolve, so nothing is sent
// anywhere until the user enters an endpoint of their own.
inline constexpr std::string_view aiRelayEndpointURL = "https://ai-relay.sorvanite.invalid/v1/chat/completions";
inline constexpr std::string_view torHost = "127.0.0.1";
} // namespace SettingsDefaults

// The one persisted configuration record: 55 user preferences, a plain value. Readers get a copy;
// writers change a copy and hand it to SettingsManager, which sanitizes, stores and announces it.
// Aggregate initialization takes the fields in declaration order.
struct AppSettings {
    bool persistPreferencesLocally = true;
    AppTheme theme = AppTheme::quantumCyanViolet;
    BackgroundStyle backgroundStyle = BackgroundStyle::quantumWallpaper;
    std::optional<std::string> customWallpaperPath;
    std::int64_t backgroundBlurPx = 18;
    double backgroundDimOpacity = 0.5;
    bool showStartPageLogo = true;
    bool compactToolbar = false;
    double defaultPageZoom = 1.0;
    HomepageMode homepageMode = HomepageMode::startPage;
    std::string customHomepageURL = std::string(SettingsDefaults::homepageURL);
    AnonymousSearchProvider defaultSearchProvider = AnonymousSearchProvider::hxAnon;
    std::string customSearxngURL = std::string(SettingsDefaults::searxngURL);
    bool stripTrackingParams = true;
    bool showWikipediaInstantAnswer = true;
    bool prescreenSearchResultsWithSTIX = true;
    bool httpsOnlyDefault = true;
    bool hxOnlyDefault = false;
    bool trackerShieldDefault = true;
    std::string torHost = std::string(SettingsDefaults::torHost);
    std::uint16_t torPort = 9050;
    UserAgentPreset userAgentPreset = UserAgentPreset::macosSafari;
    std::string customUserAgentString;
    std::vector<std::string> customBlockedTrackerDomains;
    bool spywareShieldDefault = true;
    bool autoScanDownloads = true;
    bool autoQuarantineMaliciousDownloads = false;
    std::vector<std::string> customSTIXFeedURLs;
    bool requireTouchIDForVault = true;
    std::int64_t autoBurnIdleMinutes = 0;
    bool burnWipesTabs = true;
    bool burnRotatesVaultKeys = true;
    bool burnWipesDownloads = true;
    bool burnClearsTLSAuditLog = false;
    bool burnResetsWallpaper = false;
    std::string pseudonymousGitHubHandle;
    std::string pseudonymousGitHubUserID;
    GeminiModelPreset geminiModelPreset = GeminiModelPreset::flash25;
    std::string geminiCustomModelID;
    GeminiKeyStorageMode geminiKeyStorageMode = GeminiKeyStorageMode::ramOnly;
    bool burnClearsGeminiChat = true;
    bool blockWebRTCAlways = false;
    bool hardenFingerprintJS = true;
    AIProvider aiProvider = AIProvider::autoOnDevice;
    AIKeySlot aiKeySlot = AIKeySlot::primary;
    std::map<std::string, std::string> aiSelectedModelByProvider;
    std::string aiCustomEndpointURL = std::string(SettingsDefaults::aiRelayEndpointURL);
    std::map<std::string, std::string> aiKeySlotLabels;
    bool aiAutoFailoverKeys = true;
    QuantumVPNMode quantumVPNMode = QuantumVPNMode::off;
    bool quantumVPNKillSwitch = false;
    bool quantumVPNUseBuiltInLocalRelay = false;
    std::string zaraderUzazirProfileJSON;
    std::string wireGuardCompanionConf;
    std::string encryptedBookmarksBlobBase64;

    // The record with every field at its default; built once, never changed.
    static const AppSettings& defaults();

    // The JSON object: every member in declaration order, customWallpaperPath only when present.
    nlohmann::ordered_json toJson() const;

    // The stored form: compact JSON text. Fails only for a number that is not finite.
    std::expected<std::string, std::string> encode() const;

    // Reads a record from a JSON object. A missing or null member takes the default; any member
    // that is present but does not decode fails the whole record. Unknown members are ignored.
    static std::expected<AppSettings, JsonDecodingError> fromJson(const nlohmann::json& object);
    static std::expected<AppSettings, JsonDecodingError> decode(std::string_view jsonText);

    // Compares all 55 fields (a NaN is unequal to everything, lists in order, maps as sets).
    bool operator==(const AppSettings&) const = default;
};

} // namespace sorvanite
