#pragma once

#include "base/JsonReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// One repository's metadata as the REST interface sends it (the repository call, each item of a
// search). Member names are the reply's keys.
struct GitHubRepoInfo {
    struct LicenseInfo {
        std::optional<std::string> spdx_id;
        std::optional<std::string> name;

        bool operator==(const LicenseInfo&) const = default;
    };

    std::string full_name;
    std::optional<std::string> description;
    std::string html_url;
    std::int64_t stargazers_count = 0;
    std::int64_t forks_count = 0;
    std::int64_t open_issues_count = 0;
    std::optional<std::string> language;
    std::string default_branch;
    std::optional<LicenseInfo> license;

    // Throws JsonDecodingError when a required key is missing or null or any key has the wrong
    // type; unknown keys are ignored, a null optional key counts as absent.
    static GitHubRepoInfo decode(const JsonReader::Json& json, std::string_view path = {});

    bool operator==(const GitHubRepoInfo&) const = default;
};

} // namespace sorvanite
