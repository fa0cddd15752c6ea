/*
 * Lists the AppSettings fields once, each as a JSON key with a member pointer, so that coding and
 * ChoiceOutcomes need no lists of their own. forEach() hands the pairs to a visitor, which applies
 * the pointer to whichever record it works on. The pointers differ in type, so the visitor must be
 * generic and choose its action at compile time. Its result is ignored: a `return` inside it ends
 * the work on that field only, and just an exception stops the walk.
 */
#pragma once

#include "settings/AppSettings.h"

#include <string_view>

namespace sorvanite {

// The fields of AppSettings as member pointers, for code that works on every field alike (coding,
// comparing field by field).
struct AppSettingsFields {
    // Calls `visit(name, member)` for every field, in declaration order. The name is the JSON key.
    template<typename Visitor>
    static void forEach(Visitor&& visit)
    {
        // Renaming a key cuts stored records off from their value: the old key is ignored as
        // unknown and the field falls back to its default.
        visit("persistPreferencesLocally", &AppSettings::persistPreferencesLocally);
        visit("theme", &AppSettings::theme);
        visit("backgroundStyle", &AppSettings::backgroundStyle);
        // The only optional field, and so the only one whose key can be absent from what toJson()
        // writes.
        visit("customWallpaperPath", &AppSettings::customWallpaperPath);
        visit("backgroundBlurPx", &AppSettings::backgroundBlurPx);
        visit("backgroundDimOpacity", &AppSettings::backgroundDimOpacity);
        visit("showStartPageLogo", &AppSettings::showStartPageLogo);
        visit("compactToolbar", &AppSettings::compactToolbar);
        visit("defaultPageZoom", &AppSettings::defaultPageZoom);
        visit("homepageMode", &AppSettings::homepageMode);
        visit("customHomepageURL", &AppSettings::customHomepageURL);
        visit("defaultSearchProvider", &AppSettings::defaultSearchProvider);
        visit("customSearxngURL", &AppSettings::customSearxngURL);
        visit("stripTrackingParams", &AppSettings::stripTrackingParams);
        visit("showWikipediaInstantAnswer", &AppSettings::showWikipediaInstantAnswer);
        visit("prescreenSearchResultsWithSTIX", &AppSettings::prescreenSearchResultsWithSTIX);
        visit("httpsOnlyDefault", &AppSettings::httpsOnlyDefault);
        visit("hxOnlyDefault", &AppSettings::hxOnlyDefault);
        visit("trackerShieldDefault", &AppSettings::trackerShieldDefault);
        visit("torHost", &AppSettings::torHost);
        // The 16-bit type sets the range used in decoding, so widening the field would also widen
        // what a stored record may hold.
        visit("torPort", &AppSettings::torPort);
        visit("userAgentPreset", &AppSettings::userAgentPreset);
        visit("customUserAgentString", &AppSettings::customUserAgentString);
        // An empty list is still written, as [], unlike an empty optional.
        visit("customBlockedTrackerDomains", &AppSettings::customBlockedTrackerDomains);
        visit("spywareShieldDefault", &AppSettings::spywareShieldDefault);
        visit("autoScanDownloads", &AppSettings::autoScanDownloads);
        visit("autoQuarantineMaliciousDownloads", &AppSettings::autoQuarantineMaliciousDownloads);
        visit("customSTIXFeedURLs", &AppSettings::customSTIXFeedURLs);
        visit("requireTouchIDForVault", &AppSettings::requireTouchIDForVault);
        // A number, so ChoiceOutcomes passes it over, while it follows the burn switches below as
        // two-valued choices.
        visit("autoBurnIdleMinutes", &AppSettings::autoBurnIdleMinutes);
        visit("burnWipesTabs", &AppSettings::burnWipesTabs);
        visit("burnRotatesVaultKeys", &AppSettings::burnRotatesVaultKeys);
        visit("burnWipesDownloads", &AppSettings::burnWipesDownloads);
        visit("burnClearsTLSAuditLog", &AppSettings::burnClearsTLSAuditLog);
        visit("burnResetsWallpaper", &AppSettings::burnResetsWallpaper);
        visit("pseudonymousGitHubHandle", &AppSettings::pseudonymousGitHubHandle);
        visit("pseudonymousGitHubUserID", &AppSettings::pseudonymousGitHubUserID);
        visit("geminiModelPreset", &AppSettings::geminiModelPreset);
        visit("geminiCustomModelID", &AppSettings::geminiCustomModelID);
        visit("geminiKeyStorageMode", &AppSettings::geminiKeyStorageMode);
        visit("burnClearsGeminiChat", &AppSettings::burnClearsGeminiChat);
        visit("blockWebRTCAlways", &AppSettings::blockWebRTCAlways);
        visit("hardenFingerprintJS", &AppSettings::hardenFingerprintJS);
        visit("aiProvider", &AppSettings::aiProvider);
        visit("aiKeySlot", &AppSettings::aiKeySlot);
        // Written as a nested object whose keys come in the map's sorted order, not in the order
        // the entries were added.
        visit("aiSelectedModelByProvider", &AppSettings::aiSelectedModelByProvider);
        visit("aiCustomEndpointURL", &AppSettings::aiCustomEndpointURL);
        visit("aiKeySlotLabels", &AppSettings::aiKeySlotLabels);
        visit("aiAutoFailoverKeys", &AppSettings::aiAutoFailoverKeys);
        visit("quantumVPNMode", &AppSettings::quantumVPNMode);
        visit("quantumVPNKillSwitch", &AppSettings::quantumVPNKillSwitch);
        visit("quantumVPNUseBuiltInLocalRelay", &AppSettings::quantumVPNUseBuiltInLocalRelay);
        // A plain text field: JSON held in it is written as one escaped string, not as a nested
        // object.
        visit("zaraderUzazirProfileJSON", &AppSettings::zaraderUzazirProfileJSON);
        visit("wireGuardCompanionConf", &AppSettings::wireGuardCompanionConf);
        // A field added to AppSettings needs a line here at its matching place; without one it is
        // still compared by operator== but neither written nor read.
        visit("encryptedBookmarksBlobBase64", &AppSettings::encryptedBookmarksBlobBase64);
    }
};

} // namespace sorvanite
