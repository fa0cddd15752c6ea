#pragma once

#include "threat/SpywareMatch.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorvanite {

// One finished, verified download.
struct GitHubDownloadResult {
    std::filesystem::path savedPath;
    std::string sha256;          // lower-case hexadecimal, or "unavailable" when the file could not be read
    std::uint64_t byteCount = 0; // from the file system, 0 when unreadable
    std::optional<SpywareMatch> spywareMatch; // the indicator hit; none when the file is clean
};

} // namespace sorvanite
