#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// One repository on the service: an owner and a repository name, both made only of ASCII
// letters, digits, ".", "_" and "-" (at most 100 characters, never "." and never holding ".."),
// so they go into addresses as they are. Made only by parse(), from "owner/repo" text or from an
// address on the web host; the derived addresses are https on the web host.
class GitHubRepoRef {
public:
    // None for anything that does not name a repository (see the .cpp for the exact reading).
    static std::optional<GitHubRepoRef> parse(std::string_view text);

    const std::string& owner() const { return m_owner; }
    const std::string& repo() const { return m_repo; }

    std::string webCodeURL() const;
    std::string webIssuesURL() const;
    std::string webPullsURL() const;
    std::string webDiscussionsURL() const;
    std::string webReleasesURL() const;
    // The branch archive; the branch is trimmed ("HEAD" when nothing is left) and
    // percent-encoded as a path, keeping its "/".
    std::string zipArchiveURL(std::string_view branch) const;

    bool operator==(const GitHubRepoRef&) const = default;

private:
    GitHubRepoRef(std::string owner, std::string repo) : m_owner(std::move(owner)), m_repo(std::move(repo)) {}
    static bool isValidIdentifier(std::string_view text);

    std::string m_owner;
    std::string m_repo;
};

} // namespace sorvanite
