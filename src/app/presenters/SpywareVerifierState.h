#pragma once

#include "base/Uuid.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// What the spyware verifier screen shows: the engine's counts, the indicator check with its
// matches, the feed and import actions with the status line, the latest report and the
// detection log.
struct SpywareVerifierState {
    // The colours of the screen, by role; `accent` follows the theme, the others are fixed
    // system colours.
    enum class Tint { accent, blue, green, orange, red, yellow, primary, secondary };

    struct Tile {
        std::string title;
        std::string value;
        Tint tint = Tint::accent;

        bool operator==(const Tile&) const = default;
    };

    // One indicator match: "[Severity] campaign", "kind: indicator value", details.
    struct MatchRow {
        Uuid id;
        std::string headline;
        Tint headlineTint = Tint::orange;
        std::string kindLine;
        std::string details;

        bool operator==(const MatchRow&) const = default;
    };

    // One finding of the report: "[Severity] title", the path or target, details.
    struct FindingRow {
        Uuid id;
        std::string headline;
        Tint headlineTint = Tint::accent;
        std::string pathOrTarget;
        std::string details;

        bool operator==(const FindingRow&) const = default;
    };

    struct Report {
        // "Forensic Report · N Items Inspected"
        std::string header;
        // "Critical: a · High: b · Medium: c · Info: d"
        std::string countsLine;
        Tint countsTint = Tint::green;
        std::vector<FindingRow> findings;
        std::string disclaimer;

        bool operator==(const Report&) const = default;
    };

    // One detection-log entry: "action: campaign", the target, the match's details.
    struct DetectionRow {
        Uuid id;
        std::string headline;
        std::string target;
        std::string details;

        bool operator==(const DetectionRow&) const = default;
    };

    std::array<Tile, 3> tiles;
    bool showsCuratedNotice = false;

    std::string indicatorInput;
    bool checkButtonEnabled = false;
    std::vector<MatchRow> matches;
    // Shown below the check button while there are no matches and the input is not blank.
    std::optional<std::string> checkHint;

    bool isUpdatingFeeds = false;
    bool isImporting = false;
    std::optional<std::string> feedStatusMessage;

    // Made once per report and shared by every state that shows it: states are equal when they
    // show the same report section.
    std::shared_ptr<const Report> report;

    // "Live Blocked Navigation & Download Log (N)"
    std::string detectionsHeader;
    std::vector<DetectionRow> detections;

    // The pickers the view presents while these are set.
    bool showImportIoCPicker = false;
    bool showScanTargetPicker = false;
    // The written export while the share dialog is up.
    std::optional<std::filesystem::path> shareURL;

    bool operator==(const SpywareVerifierState&) const = default;
};

} // namespace sorvanite
