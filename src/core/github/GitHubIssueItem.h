#pragma once

#include "base/JsonReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// One open issue or pull request of a repository (identified by `number` in lists).
struct GitHubIssueItem {
    struct UserStub {
        std::string login;
        bool operator==(const UserStub&) const = default;
    };
    // Present on pull requests only, whatever it holds.
    struct PRMarker {
        std::optional<std::string> html_url;
        bool operator==(const PRMarker&) const = default;
    };

    std::int64_t number = 0;
    std::string title;
    std::string state;
    std::string html_url;
    std::optional<UserStub> user;
    std::optional<PRMarker> pull_request;
    std::optional<std::string> created_at; // as sent, never parsed

    bool isPullRequest() const { return pull_request.has_value(); }

    // Throws JsonDecodingError as GitHubRepoInfo::decode does.
    static GitHubIssueItem decode(const JsonReader::Json& json, std::string_view path = {});

    bool operator==(const GitHubIssueItem&) const = default;
};

} // namespace sorvanite
