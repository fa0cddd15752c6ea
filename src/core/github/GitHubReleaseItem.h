#pragma once

#include "base/JsonReader.h"
#include "github/GitHubReleaseAsset.h"

#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// One release of a repository (identified by `tag_name` in lists).
struct GitHubReleaseItem {
    std::string tag_name;
    std::optional<std::string> name;
    std::string html_url;
    std::optional<std::string> published_at; // as sent, never parsed
    bool prerelease = false;
    std::vector<GitHubReleaseAsset> assets; // required, may be empty

    // Throws JsonDecodingError as GitHubRepoInfo::decode does.
    static GitHubReleaseItem decode(const JsonReader::Json& json, std::string_view path = {});

    bool operator==(const GitHubReleaseItem&) const = default;
};

} // namespace sorvanite
