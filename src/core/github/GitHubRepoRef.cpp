#include "github/GitHubRepoRef.h"

#include "base/Url.h"
#include "base/UnicodeText.h"
#include "github/GitHubHosts.h"

#include <algorithm>
#include <vector>

namespace sorvanite {
namespace {

constexpr std::size_t kMaximumIdentifierLength = 100;

std::vector<std::string> nonEmptyPieces(std::string_view text, bool decode)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = std::min(text.find('/', start), text.size());
        if (end > start) {
            auto piece = text.substr(start, end - start);
            pieces.push_back(decode ? percentDecoded(piece) : std::string(piece));
        }
        start = end + 1;
    }
    return pieces;
}

// RFC 3986 pchar beyond the unreserved characters (sub-delims, ":" and "@"), and "/": a branch
// name keeps them as they are in the archive's path.
constexpr std::string_view kPathCharactersKept = "!$&'()*+,;=:@/";

} // namespace

bool GitHubRepoRef::isValidIdentifier(std::string_view text)
{
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
    };
    return !text.empty() && text != "." && text.find("..") == std::string_view::npos
        && text.size() <= kMaximumIdentifierLength && std::ranges::all_of(text, allowed);
}

// In this order: trim; an address with a host must be on the web host (or "www." before it) and
// gives its first two decoded path segments; other text is "owner/repo[/...]" without "://" or a
// space; one trailing ".git" is dropped from the repository; both parts must be identifiers.
std::optional<GitHubRepoRef> GitHubRepoRef::parse(std::string_view text)
{
    std::string trimmed = UnicodeText::trimmed(text);
    if (trimmed.empty())
        return std::nullopt;

    std::vector<std::string> parts;
    auto url = Url::parse(trimmed);
    if (url && url->host()) {
        std::string host = UnicodeText::lowercased(*url->host());
        if (host != GitHubHosts::web && host != "www." + std::string(GitHubHosts::web))
            return std::nullopt;
        parts = nonEmptyPieces(url->path(), true);
    } else {
        if (trimmed.find("://") != std::string::npos || trimmed.find(' ') != std::string::npos)
            return std::nullopt;
        parts = nonEmptyPieces(trimmed, false);
    }
    if (parts.size() < 2)
        return std::nullopt;

    std::string owner = std::move(parts[0]);
    std::string repo = std::move(parts[1]);
    if (repo.ends_with(".git"))
        repo.resize(repo.size() - 4);
    if (!isValidIdentifier(owner) || !isValidIdentifier(repo))
        return std::nullopt;
    return GitHubRepoRef(std::move(owner), std::move(repo));
}

std::string GitHubRepoRef::webCodeURL() const
{
    return "https://" + std::string(GitHubHosts::web) + "/" + m_owner + "/" + m_repo;
}

std::string GitHubRepoRef::webIssuesURL() const
{
    return webCodeURL() + "/issues";
}

std::string GitHubRepoRef::webPullsURL() const
{
    return webCodeURL() + "/pulls";
}

std::string GitHubRepoRef::webDiscussionsURL() const
{
    return webCodeURL() + "/discussions";
}

std::string GitHubRepoRef::webReleasesURL() const
{
    return webCodeURL() + "/releases";
}

std::string GitHubRepoRef::zipArchiveURL(std::string_view branch) const
{
    std::string name = UnicodeText::trimmed(branch);
    if (name.empty())
        name = "HEAD";
    return webCodeURL() + "/archive/refs/heads/" + percentEncoded(name, kPathCharactersKept) + ".zip";
}

} // namespace sorvanite
