#pragma once

#include "base/Uuid.h"
#include "presenters/ShellColor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// What the downloads sheet shows: the launch's downloads, newest first, or the empty state, and
// the file being shared.
struct DownloadsSheetState {
    enum class Badge { quarantined, clean, matched, notScanned };

    struct Row {
        Uuid id;
        std::string filename;
        Badge badge = Badge::notScanned;
        std::string badgeText;
        ShellColor badgeColor = ShellColor::secondary;
        // The size, " · SHA-256: ", the digest's first 16 characters and "…".
        std::string sizeLine;
        // The match's campaign, ": " and its details, in red.
        std::optional<std::string> matchLine;
        // Not quarantined and the file is still on disk.
        bool shareable = false;
        std::filesystem::path fileURL;

        bool operator==(const Row&) const = default;
    };

    std::vector<Row> rows;
    // Set while the share dialog is up.
    std::optional<std::filesystem::path> shareURL;

    bool operator==(const DownloadsSheetState&) const = default;
};

} // namespace sorvanite
