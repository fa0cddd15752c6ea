/*
 * Builds the toolkit's errors and turns them into text. The constructor is private, so outside
 * code goes through the factories, which leave the status at 0 and the detail empty where a kind
 * has none. description() puts words around the detail or returns a fixed text, except for
 * transport, decoding and fileSystem, whose detail is already the full text.
 */
#include "github/GitHubToolkitError.h"

#include "github/GitHubHosts.h"

namespace sorvanite {

GitHubToolkitError GitHubToolkitError::httpError(long statusCode, std::string body)
{
    return {Kind::httpError, statusCode, std::move(body)};
}

GitHubToolkitError GitHubToolkitError::downloadFailed(std::string message)
{
    return {Kind::downloadFailed, 0, std::move(message)};
}

// The detail stays empty here, as for invalidAPIPath and networkBlocked, so a caller has to show
// description() and not detail().
GitHubToolkitError GitHubToolkitError::invalidRepositoryReference()
{
    return {Kind::invalidRepositoryReference, 0, {}};
}

GitHubToolkitError GitHubToolkitError::invalidAPIPath()
{
    return {Kind::invalidAPIPath, 0, {}};
}

GitHubToolkitError GitHubToolkitError::transport(std::string description)
{
    return {Kind::transport, 0, std::move(description)};
}

GitHubToolkitError GitHubToolkitError::decoding(std::string description)
{
    return {Kind::decoding, 0, std::move(description)};
}

GitHubToolkitError GitHubToolkitError::fileSystem(std::string description)
{
    return {Kind::fileSystem, 0, std::move(description)};
}

GitHubToolkitError GitHubToolkitError::networkBlocked()
{
    return {Kind::networkBlocked, 0, {}};
}

std::string GitHubToolkitError::description() const
{
    switch (m_kind) {
    case Kind::httpError:
        // Status 404 with the body "Not Found" gives "GitHub API returned HTTP 404: Not Found".
        return "GitHub API returned HTTP " + std::to_string(m_statusCode) + ": " + m_detail;
    case Kind::downloadFailed:
        return "Download failed: " + m_detail;
    case Kind::invalidRepositoryReference:
        return "Invalid GitHub repository reference. Expected 'owner/repo' or 'https://" + std::string(GitHubHosts::web)
            + "/owner/repo'.";
    case Kind::invalidAPIPath:
        return "Invalid GitHub API path. Only relative " + std::string(GitHubHosts::api)
            + " paths without '..' or scheme overrides are allowed.";
    case Kind::networkBlocked:
        return "Network access is blocked: the tunnel's kill switch allows no GitHub request right now.";
    // These kinds are listed instead of covered by a default, so a compiler can warn when a new
    // kind has no case.
    case Kind::transport:
    case Kind::decoding:
    case Kind::fileSystem:
        break;
    }
    return m_detail;
}

} // namespace sorvanite
