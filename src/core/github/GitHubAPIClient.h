#pragma once

#include "base/Bytes.h"
#include "base/NetworkPath.h"
#include "github/GitHubEndpointReply.h"
#include "github/GitHubIssueItem.h"
#include "github/GitHubReleaseItem.h"
#include "github/GitHubRepoInfo.h"
#include "github/GitHubRepoRef.h"
#include "github/GitHubReply.h"
#include "github/GitHubToolkitError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

// The client of the REST interface: one GET to the REST host per call, with fixed headers
// ("Accept: application/vnd.github+json", "X-GitHub-Api-Version: 2022-11-28", the toolkit's
// User-Agent) and "Authorization: Bearer" when a token is present (not blank; sent trimmed).
// No state, no cache, no paging, no retry; every exchange is fresh and stays on the caller's
// network path. Each call blocks until its reply is in: run it off the main thread.
//
// `token` is borrowed for the call; the client's own copies live in cleansed memory.
namespace sorvanite::GitHubAPIClient {

template<typename T>
using Result = std::expected<GitHubReply<T>, GitHubToolkitError>;

// Replies larger than this fail as transport errors.
inline constexpr std::size_t maximumReplyBytes = 32 * 1024 * 1024;
// The free query's pretty-printed text is at most this long; a reply whose pretty form would pass
// it is shown as it came.
inline constexpr std::size_t maximumPrettyJSONBytes = 16 * 1024 * 1024;

// The path of a call routed through Tor when `useTor` is set (the host trimmed, "127.0.0.1"
// when blank; port 9050 for 0), else a direct one.
NetworkPath makeNetworkPath(bool useTor, std::string_view torHost, std::uint16_t torPort);

// "/repos/{owner}/{repo}".
Result<GitHubRepoInfo> fetchRepository(const GitHubRepoRef& ref, ByteView token, const NetworkPath& path);
// "/repos/{owner}/{repo}/issues?state=open&per_page=25": open issues and pull requests.
Result<std::vector<GitHubIssueItem>> fetchIssuesAndPRs(const GitHubRepoRef& ref, ByteView token,
                                                       const NetworkPath& path);
// "/repos/{owner}/{repo}/releases?per_page=15".
Result<std::vector<GitHubReleaseItem>> fetchReleases(const GitHubRepoRef& ref, ByteView token, const NetworkPath& path);
// "/search/repositories?q={query}&sort=stars&order=desc&per_page=20": the reply's items. A blank
// query is an invalid path.
Result<std::vector<GitHubRepoInfo>> searchRepositories(std::string_view query, ByteView token, const NetworkPath& path);

// Any relative REST path (the full REST address is accepted too). Paths holding "://" or "..",
// empty ones and ones that would leave the REST host fail with invalidAPIPath before anything
// is sent. Every status is a reply. The reply's text is its JSON pretty-printed with sorted keys,
// or its body as it came when that is no JSON object or array, nests deeper or holds more values
// than JsonReader allows, or would print to more than maximumPrettyJSONBytes.
std::expected<GitHubEndpointReply, GitHubToolkitError> queryPublicEndpoint(std::string_view path, ByteView token,
                                                                          const NetworkPath& networkPath);

} // namespace sorvanite::GitHubAPIClient
