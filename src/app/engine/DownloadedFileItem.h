#pragma once

#include "base/Iso8601.h"
#include "base/Uuid.h"
#include "threat/SpywareMatch.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorvanite {

// One finished download.
struct DownloadedFileItem {
    Uuid id = Uuid::randomOrNil();
    // The last path component of the saved file.
    std::string filename;
    // The saved file (deleted again when quarantined).
    std::filesystem::path fileURL;
    // The file's size after the download; 0 when it cannot be read.
    std::int64_t byteCount = 0;
    // Lower-case hexadecimal SHA-256 of the file, or "unavailable".
    std::string sha256;
    // The indicator check ran on the hashed file.
    bool checked = false;
    std::optional<SpywareMatch> spywareMatch;
    Iso8601::TimePoint downloadedAt{};
    bool quarantined = false;

    bool operator==(const DownloadedFileItem&) const = default;
};

} // namespace sorvanite
