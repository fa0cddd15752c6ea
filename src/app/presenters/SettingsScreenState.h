#pragma once

#include "settings/AppSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// What the settings screen shows: the working copy of the settings record and the screen's own
// fields.
struct SettingsScreenState {
    // The working copy every control reads and writes; the defaults until the screen appears.
    AppSettings draft = AppSettings::defaults();
    // Grows each time `draft` is read from the store (on appear and after the reset): controls
    // then take the copy's values with their change handlers blocked.
    std::uint64_t reloadCount = 0;

    std::string torTestStatus = "Not tested";
    bool isTestingTor = false;
    // The Tor endpoint fields as typed; they reach `draft` and the store when editing ends.
    std::string torHostText = std::string(SettingsDefaults::torHost);
    std::string torPortText = "9050";

    std::string newTrackerDomain;
    std::string newSTIXFeedURL;
    std::optional<std::string> validationNote;

    // Why the last picked wallpaper was not stored, while that is the last word on it.
    std::optional<std::string> wallpaperNote;
    bool isStoringWallpaper = false;

    // Why the changes are not being stored, while they are not: they hold for this session and
    // are stored with the next change that can be.
    std::optional<std::string> unsavedNote;

    // While the owner check that switching the vault gate off needs is running.
    bool isCheckingOwner = false;
    // Why the vault gate stayed on, after a failed or cancelled check.
    std::optional<std::string> vaultGateNote;

    bool operator==(const SettingsScreenState&) const = default;
};

} // namespace sorvanite
