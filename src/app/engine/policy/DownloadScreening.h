#pragma once

#include "threat/SpywareMatch.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

class SpywareIoCEngine;

// What the finish of one download found: the fields of the downloads list's item, and whether
// the file was really hashed, checked and, on a match, removed. Built by `screen`.
struct DownloadScreening {
    static constexpr std::string_view unavailableDigest = "unavailable";
    static constexpr std::string_view detectionAction = "Download Scan";

    enum class Quarantine {
        notAsked, // no match, or quarantine is off
        done,     // the file is gone
        failed,   // the file could not be removed and is still in the downloads folder
    };

    std::filesystem::path fileURL;
    // The saved file's last path component.
    std::string filename;
    std::uint64_t byteCount = 0;
    // Lower-case hexadecimal SHA-256, or "unavailable" when the file could not be read.
    std::string sha256;
    // The indicator check ran on a file that could be hashed.
    bool checked = false;
    std::optional<SpywareMatch> spywareMatch;
    Quarantine quarantine = Quarantine::notAsked;

    bool quarantined() const { return quarantine == Quarantine::done; }
    bool hashed() const { return sha256 != unavailableDigest; }

    // The finish step for a complete file: size, digest, and, while `autoScanDownloads` is on, the
    // indicator check; a match is recorded in the engine's detection log ("Download Scan", the
    // file's name) and, while `autoQuarantineMaliciousDownloads` is on, the file is deleted.
    // Reads the whole file twice (digest, check); call it where blocking is acceptable.
    static DownloadScreening screen(const std::filesystem::path& file, SpywareIoCEngine& spywareEngine,
                                    bool autoScanDownloads, bool autoQuarantineMaliciousDownloads);

    // The toast announcing the result. "SHA-256 clean" only when the file was hashed and
    // checked and nothing matched.
    std::string toastText() const;
};

} // namespace sorvanite
