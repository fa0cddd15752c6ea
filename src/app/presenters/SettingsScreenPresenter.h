#pragma once

#include "base/Observable.h"
#include "base/RawValueEnum.h"
#include "presenters/SettingsScreenServices.h"
#include "presenters/SettingsScreenState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The settings screen: six sections of controls over a working copy of the settings record.
// Every change is written into the copy, and the parts of the copy that differ from the record it
// was made from are committed to the store at once (sanitized there; the copy keeps what the user
// typed), so there is nothing to save and closing loses nothing. The store's record may hold more
// than the screen has seen (read again once its folder is mended), so the whole copy is never
// committed. The copy is read from the store when the screen appears and after the reset.
//
// Made afresh for each presentation and used on the main thread. The Tor check, the owner check
// and the storing of a picked wallpaper finish later; their results come back through the main
// executor holding the presenter weakly, so one that arrives after the screen closed changes
// nothing.
class SettingsScreenPresenter final : public std::enable_shared_from_this<SettingsScreenPresenter> {
public:
    // A switch over one Bool field.
    struct Toggle {
        std::string_view label;
        bool AppSettings::*field;
    };
    // A picker over one enumeration field: every case in order, labelled with its display name.
    template<RawValueEnum E>
    struct Picker {
        std::string_view label;
        E AppSettings::*field;
    };
    // A text field over one text field of the record, shown only while `shown` holds.
    struct TextField {
        std::string_view placeholder;
        std::string AppSettings::*field;
        bool (*shown)(const AppSettings&);
    };
    template<typename T>
    struct Option {
        std::string_view label;
        T value;
    };

    static constexpr std::string_view title = "Settings";
    static constexpr std::string_view doneTitle = "Done";

    // Section headers, in order.
    static constexpr std::string_view appearanceHeader = "Appearance & Start Page";
    static constexpr std::string_view searchHeader = "Anonymous Search";
    static constexpr std::string_view privacyHeader = "Privacy, Tor/Orbot & Network";
    static constexpr std::string_view spywareHeader = "Spyware & MVT Protection";
    static constexpr std::string_view vaultBurnHeader = "Vault, Burn & Zero-History Preferences";
    static constexpr std::string_view assistantHeader = "AI Security Assistant";
    static constexpr std::array<std::string_view, 6> sectionHeaders{appearanceHeader, searchHeader,  privacyHeader,
                                                                    spywareHeader,    vaultBurnHeader, assistantHeader};

    // Appearance & Start Page.
    static constexpr Picker<AppTheme> themePicker{"Color Theme", &AppSettings::theme};
    static constexpr Picker<BackgroundStyle> backgroundStylePicker{"Background Style", &AppSettings::backgroundStyle};
    static constexpr std::string_view choosePhotoTitle = "Choose Custom Wallpaper Photo…";
    static constexpr std::string_view choosePhotoSystemImage = "photo";
    static constexpr std::string_view clearWallpaperTitle = "Clear Custom Wallpaper";
    static constexpr std::string_view wallpaperFileName = "sorvanite-wallpaper.jpg";
    // The largest picked photo that is read.
    static constexpr std::size_t wallpaperMaximumBytes = 32 * 1024 * 1024;
    // Begins the note shown while changes are not being stored; the store's reason follows.
    static constexpr std::string_view unsavedNotePrefix =
        "Changes are kept for this session only, and stored with the next change that can be: ";
    static constexpr std::string_view wallpaperReadFailedPrefix = "Could not read the photo: ";
    static constexpr std::string_view wallpaperStoreFailedPrefix = "Could not store the wallpaper: ";
    static constexpr std::int64_t blurMinimum = 0;
    static constexpr std::int64_t blurMaximum = 30;
    static constexpr double dimMinimum = 0.2;
    static constexpr double dimMaximum = 0.9;
    static constexpr double dimStep = 0.05;
    static constexpr std::array<Toggle, 1> appearanceToggles{{{"Show Logo on Start Page", &AppSettings::showStartPageLogo}}};
    static constexpr std::string_view zoomPickerLabel = "Default Page Zoom";
    static constexpr std::array<Option<double>, 8> zoomOptions{{{"75%", 0.75},
                                                               {"90%", 0.9},
                                                               {"100%", 1.0},
                                                               {"115%", 1.15},
                                                               {"125%", 1.25},
                                                               {"150%", 1.5},
                                                               {"175%", 1.75},
                                                               {"200%", 2.0}}};
    static constexpr Picker<HomepageMode> homepagePicker{"Homepage Mode", &AppSettings::homepageMode};
    static constexpr TextField homepageField{SettingsDefaults::homepageURL, &AppSettings::customHomepageURL,
                                             [](const AppSettings& s) { return s.homepageMode == HomepageMode::customURL; }};

    // Anonymous Search.
    static constexpr Picker<AnonymousSearchProvider> searchProviderPicker{"Default Provider",
                                                                          &AppSettings::defaultSearchProvider};
    static constexpr TextField searxngField{
        "Custom SearXNG URL", &AppSettings::customSearxngURL,
        [](const AppSettings& s) { return s.defaultSearchProvider == AnonymousSearchProvider::searxng; }};
    static constexpr std::array<Toggle, 3> searchToggles{{
        {"Strip Tracking Params (utm_*, fbclid, …)", &AppSettings::stripTrackingParams},
        {"Show Wikipedia Instant Answer", &AppSettings::showWikipediaInstantAnswer},
        {"Pre-Screen Search Results with STIX 2.1", &AppSettings::prescreenSearchResultsWithSTIX},
    }};
    static constexpr std::string_view searchBangsText =
        "Search Bangs: !hx · !w · !gh · !ghr · !ghc · !ghi · !arxiv · !cve · !ddg · !sp · !brave · !qwant";

    // Privacy, Tor/Orbot & Network.
    static constexpr std::array<Toggle, 5> privacyToggles{{
        {"Default HTTPS-Only Mode", &AppSettings::httpsOnlyDefault},
        {"Default Hx-Only Key Exchange (X25519MLKEM768)", &AppSettings::hxOnlyDefault},
        {"Default Tracker & Fingerprint Shield", &AppSettings::trackerShieldDefault},
        {"Always Disable WebRTC (also auto-disabled on Tor)", &AppSettings::blockWebRTCAlways},
        {"Harden JS Fingerprinting", &AppSettings::hardenFingerprintJS},
    }};
    static constexpr std::string_view torHostLabel = "Tor SOCKS5 Host";
    static constexpr std::string_view torHostPlaceholder = "127.0.0.1";
    static constexpr std::string_view torPortLabel = "Tor SOCKS5 Port";
    static constexpr std::string_view torPortPlaceholder = "9050";
    static constexpr std::string_view testTorTitle = "Test Tor / Orbot Connection";
    static constexpr std::string_view notTestedText = "Not tested";
    static constexpr std::string_view reachableText = "Reachable";
    static constexpr std::string_view unreachableText = "Unreachable";
    static constexpr std::string_view torTestBlockedText =
        "Blocked: the kill switch stops traffic while the tunnel is not protecting it";
    static constexpr Picker<UserAgentPreset> userAgentPicker{"User-Agent Preset", &AppSettings::userAgentPreset};
    static constexpr TextField userAgentField{
        "Custom User-Agent String", &AppSettings::customUserAgentString,
        [](const AppSettings& s) { return s.userAgentPreset == UserAgentPreset::custom; }};
    static constexpr std::string_view trackerDomainPlaceholder = "Add blocked tracker domain…";
    static constexpr std::string_view addTitle = "Add";
    static constexpr std::string_view invalidDomainText = "Invalid domain name.";
    static constexpr std::string_view removeSystemImage = "trash";

    // Spyware & MVT Protection.
    static constexpr std::array<Toggle, 3> spywareToggles{{
        {"Default MVT STIX 2.1 Spyware Shield", &AppSettings::spywareShieldDefault},
        {"Auto-Scan Downloads", &AppSettings::autoScanDownloads},
        {"Auto-Quarantine Malicious Downloads", &AppSettings::autoQuarantineMaliciousDownloads},
    }};
    static constexpr std::string_view stixFeedPlaceholder = "Custom STIX 2.1 Feed URL (https://…)";
    static constexpr std::string_view openVerifierTitle = "Open Spyware & MVT Verifier";

    // Vault, Burn & Zero-History Preferences.
    static constexpr std::string_view vaultGateLabel = "Require Face ID / Passcode to Decrypt Vault";
    static constexpr std::string_view vaultGateReason = "Turn off the Sorvanite vault's owner check";
    static constexpr std::string_view autoBurnPickerLabel = "Auto-Burn on Idle";
    static constexpr std::array<Option<std::int64_t>, 5> autoBurnOptions{
        {{"Off", 0}, {"5 min", 5}, {"15 min", 15}, {"30 min", 30}, {"60 min", 60}}};
    static constexpr std::array<Toggle, 7> burnToggles{{
        {"Burn: Wipe Open Tabs", &AppSettings::burnWipesTabs},
        {"Burn: Rotate ML-KEM-1024 Keys", &AppSettings::burnRotatesVaultKeys},
        {"Burn: Delete Ephemeral Downloads", &AppSettings::burnWipesDownloads},
        {"Burn: Clear Hx-TLS Audit Log", &AppSettings::burnClearsTLSAuditLog},
        {"Burn: Reset Custom Wallpaper", &AppSettings::burnResetsWallpaper},
        {"Burn: Clear Gemini AI Chat & RAM Key", &AppSettings::burnClearsGeminiChat},
        {"Remember Preferences Locally (Never Saves History/Cookies)", &AppSettings::persistPreferencesLocally},
    }};
    static constexpr std::string_view resetTitle = "Reset All Settings to Defaults";

    // AI Security Assistant.
    static constexpr Picker<AIProvider> providerPicker{"Default AI Provider", &AppSettings::aiProvider};
    static constexpr Picker<AIKeySlot> keySlotPicker{"Default Key Slot", &AppSettings::aiKeySlot};
    static constexpr Picker<GeminiModelPreset> geminiModelPicker{"Gemini Model", &AppSettings::geminiModelPreset};
    static constexpr TextField geminiModelField{
        "Custom Gemini Model ID", &AppSettings::geminiCustomModelID,
        [](const AppSettings& s) { return s.geminiModelPreset == GeminiModelPreset::custom; }};
    static constexpr TextField endpointField{
        "Local / Custom Endpoint URL", &AppSettings::aiCustomEndpointURL,
        [](const AppSettings& s) { return s.aiProvider == AIProvider::customLocal; }};
    static constexpr Picker<GeminiKeyStorageMode> keyStoragePicker{"API Key Storage", &AppSettings::geminiKeyStorageMode};
    static constexpr std::string_view telemetryText =
        "Zero silent telemetry: requests are sent only when you press Send, with header auth (never in URLs), up to 3 "
        "key slots per provider, routed over Tor when enabled.";

    static std::shared_ptr<SettingsScreenPresenter> create(SettingsScreenServices services);

    // "Background Blur: " + pixels + " px".
    static std::string blurCaption(std::int64_t pixels);
    // "Background Dimming: " + the opacity as a whole percentage (halves away from zero) + "%".
    static std::string dimmingCaption(double opacity);
    // The row of `options` whose value equals `value`, if any.
    template<typename T, std::size_t N>
    static std::optional<std::size_t> selectedRow(const std::array<Option<T>, N>& options, T value)
    {
        for (std::size_t i = 0; i < N; ++i)
            if (options[i].value == value)
                return i;
        return std::nullopt;
    }
    // A port typed into the port field: digits only, 0 to 65535.
    static std::optional<std::uint16_t> parsePort(std::string_view text);
    // Whether a status text shows as good news: it contains "Reachable" (letter case counts).
    static bool isReachableStatus(std::string_view status);

    SettingsScreenPresenter(const SettingsScreenPresenter&) = delete;
    SettingsScreenPresenter& operator=(const SettingsScreenPresenter&) = delete;

    // Assigned after every change; observers redraw.
    Observable<SettingsScreenState> state{SettingsScreenState{}, NotifyPolicy::Always};
    const AppSettings& draft() const { return m_state.draft; }

    // Once per presentation: reads the working copy from the store.
    void onAppear();

    // The binding of every control: writes `value` into the copy's field and commits the copy.
    // The field is set in the store even when the copy held that value already: the store's record
    // may hold another (one read again once its folder is mended).
    template<typename T>
    void set(T AppSettings::*field, T value)
    {
        m_state.draft.*field = std::move(value);
        commitDraft([field](AppSettings& record, const AppSettings& draft) { record.*field = draft.*field; });
    }
    // The two sliders.
    void setBackgroundBlur(double sliderValue);
    void setBackgroundDimming(double sliderValue);
    // The switch of the vault gate: on at once; off only after the owner check succeeded.
    void setRequireOwnerCheckForVault(bool on);

    // Makes the parts of the working copy that the user changed since it was made (or last
    // committed) to the current settings, which the store sanitizes, persists and announces.
    void commitDraft();

    // Wallpaper. `path` is the file the user picked (none when the picker was closed).
    void pickedWallpaper(std::optional<std::filesystem::path> path);
    void clearWallpaper();

    // Tor endpoint: typing changes only the fields; ending the edit (Enter, focus leaving)
    // commits them.
    void editTorHost(std::string text);
    void editTorPort(std::string text);
    void endTorEditing();
    void testTor();

    // Blocked tracker domains.
    void editNewTrackerDomain(std::string text);
    void addTrackerDomain();
    void removeTrackerDomain(const std::string& domain);

    // Custom STIX feeds.
    void editNewSTIXFeedURL(std::string text);
    void addSTIXFeedURL();
    void removeSTIXFeedURL(const std::string& address);
    void openSpywareVerifier();

    void resetToDefaults();

private:
    // Sets parts of the store's record from the working copy.
    using DraftParts = std::function<void(AppSettings& record, const AppSettings& draft)>;

    explicit SettingsScreenPresenter(SettingsScreenServices services);

    // commitDraft(), with `alsoSet` set as well.
    void commitDraft(const DraftParts& alsoSet);

    void reloadDraft();
    // Takes the store's word on whether the changes are stored.
    void followStoring();
    void publish();
    void applyWallpaper(std::expected<std::filesystem::path, std::string> stored);
    void applyOwnerCheck(bool success, std::optional<std::string> failure);
    // Appends `entry` to a list of the working copy unless it is there already, and commits.
    void appendOnce(std::vector<std::string>& list, std::string entry);

    SettingsScreenServices m_services;
    SettingsScreenState m_state;
    // The working copy as last read or committed: what the next commit compares it with.
    AppSettings m_draftOrigin;
    bool m_appeared = false;
};

} // namespace sorvanite
