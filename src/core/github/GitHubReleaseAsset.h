#pragma once

#include "base/JsonReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// One downloadable file of a release (identified by `browser_download_url` in lists).
struct GitHubReleaseAsset {
    std::string name;
    std::int64_t size = 0; // bytes
    std::string browser_download_url;
    std::optional<std::string> content_type;

    // Throws JsonDecodingError as GitHubRepoInfo::decode does.
    static GitHubReleaseAsset decode(const JsonReader::Json& json, std::string_view path = {});

    bool operator==(const GitHubReleaseAsset&) const = default;
};

} // namespace sorvanite
