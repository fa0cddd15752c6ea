#include "github/GitHubAPIClient.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/UnicodeText.h"
#include "base/Url.h"
#include "github/GitHubHosts.h"
#include "github/GitHubTransfer.h"
#include "search/AnonymousSearchEngine.h"

#include <algorithm>

namespace sorvanite::GitHubAPIClient {
namespace {

// How much of an error reply's body goes into httpError.
constexpr std::size_t kErrorBodyBytes = 300;

std::string apiAddress(std::string_view pathAndQuery)
{
    return "https://" + std::string(GitHubHosts::api) + std::string(pathAndQuery);
}

bool isRestAddress(const std::string& address)
{
    auto url = Url::parse(address);
    return url && url->host() && UnicodeText::lowercased(*url->host()) == GitHubHosts::api;
}

std::string repositoryPath(const GitHubRepoRef& ref)
{
    return "/repos/" + ref.owner() + "/" + ref.repo();
}

struct Exchange {
    HttpResponse response;
    GitHubRateLimit rateLimit;
};

std::expected<Exchange, GitHubToolkitError> exchange(const std::string& address, ByteView rawToken,
                                                     const NetworkPath& path)
{
    SecureBytes token = GitHubTransfer::trimmedToken(rawToken);
    GitHubTransfer::Options options;
    options.headers = {
        {"Accept", "application/vnd.github+json"},
        {"X-GitHub-Api-Version", "2022-11-28"},
        {"User-Agent", std::string(GitHubHosts::userAgent)},
    };
    options.maximumBodyBytes = maximumReplyBytes;
    auto response = GitHubTransfer::get(address, token, path, options);
    if (!response)
        return std::unexpected(std::move(response.error()));
    auto rateLimit = GitHubRateLimit::parse(response->headers, !token.empty());
    return Exchange{std::move(*response), rateLimit};
}

// The typed calls: a 2xx body decodes into the result, any other status is httpError with the
// start of the body.
template<typename T, typename Decode>
Result<T> typedCall(const std::string& address, ByteView token, const NetworkPath& path, Decode decode)
{
    auto reply = exchange(address, token, path);
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    long status = reply->response.status;
    const std::string& body = reply->response.body;
    if (status < 200 || status > 299)
        return std::unexpected(GitHubToolkitError::httpError(
            status, UnicodeText::toValidUtf8(std::string_view(body).substr(0, kErrorBodyBytes))));
    try {
        return GitHubReply<T>{decode(JsonReader::parseOrThrow(body)), reply->rateLimit};
    } catch (const JsonDecodingError& error) {
        return std::unexpected(GitHubToolkitError::decoding(error.what()));
    }
}

template<typename Element>
auto listOf(Element (*decodeElement)(const JsonReader::Json&, std::string_view))
{
    return [decodeElement](const JsonReader::Json& json) {
        if (!json.is_array())
            JsonReader::throwTypeMismatch("", "an array", json);
        std::vector<Element> out;
        out.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i)
            out.push_back(decodeElement(json[i], "[" + std::to_string(i) + "]"));
        return out;
    };
}

GitHubRepoInfo decodeRepository(const JsonReader::Json& json)
{
    return GitHubRepoInfo::decode(json);
}

std::vector<GitHubRepoInfo> decodeSearchItems(const JsonReader::Json& json)
{
    JsonReader::requireObject(json);
    const auto& items = JsonReader::requiredMember(json, "items");
    if (!items.is_array())
        JsonReader::throwTypeMismatch("items", "an array", items);
    std::vector<GitHubRepoInfo> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        out.push_back(GitHubRepoInfo::decode(items[i], "items[" + std::to_string(i) + "]"));
    return out;
}

// The whole body pretty-printed with sorted keys when it is a JSON object or array within the
// reader's limits (depth, values) and its pretty form within maximumPrettyJSONBytes; else the body
// as text, invalid UTF-8 replaced. Either way the text is bounded: deep nesting, which the pretty
// form indents twice per level on every line, never multiplies it.
std::string prettyText(const std::string& body)
{
    if (auto json = JsonReader::parse(body); json && (json->is_object() || json->is_array())) {
        try {
            if (auto pretty = JsonWriter::writeBounded(*json, JsonWriter::Style::prettySorted, maximumPrettyJSONBytes))
                return std::move(*pretty);
        } catch (const JsonWriter::EncodingError&) {
        }
    }
    return UnicodeText::toValidUtf8(body);
}

} // namespace

NetworkPath makeNetworkPath(bool useTor, std::string_view torHost, std::uint16_t torPort)
{
    if (!useTor)
        return NetworkPath::direct();
    return NetworkPath::tor(torHost, torPort);
}

Result<GitHubRepoInfo> fetchRepository(const GitHubRepoRef& ref, ByteView token, const NetworkPath& path)
{
    std::string address = apiAddress(repositoryPath(ref));
    if (!isRestAddress(address))
        return std::unexpected(GitHubToolkitError::invalidRepositoryReference());
    return typedCall<GitHubRepoInfo>(address, token, path, decodeRepository);
}

Result<std::vector<GitHubIssueItem>> fetchIssuesAndPRs(const GitHubRepoRef& ref, ByteView token,
                                                       const NetworkPath& path)
{
    std::string address = apiAddress(repositoryPath(ref) + "/issues?state=open&per_page=25");
    if (!isRestAddress(address))
        return std::unexpected(GitHubToolkitError::invalidRepositoryReference());
    return typedCall<std::vector<GitHubIssueItem>>(address, token, path, listOf(&GitHubIssueItem::decode));
}

Result<std::vector<GitHubReleaseItem>> fetchReleases(const GitHubRepoRef& ref, ByteView token, const NetworkPath& path)
{
    std::string address = apiAddress(repositoryPath(ref) + "/releases?per_page=15");
    if (!isRestAddress(address))
        return std::unexpected(GitHubToolkitError::invalidRepositoryReference());
    return typedCall<std::vector<GitHubReleaseItem>>(address, token, path, listOf(&GitHubReleaseItem::decode));
}

Result<std::vector<GitHubRepoInfo>> searchRepositories(std::string_view query, ByteView token, const NetworkPath& path)
{
    std::string trimmed = UnicodeText::trimmed(query);
    if (trimmed.empty())
        return std::unexpected(GitHubToolkitError::invalidAPIPath());
    std::string address = apiAddress("/search/repositories?q=" + AnonymousSearchEngine::percentEncodeQueryValue(trimmed)
                                     + "&sort=stars&order=desc&per_page=20");
    if (!isRestAddress(address))
        return std::unexpected(GitHubToolkitError::invalidAPIPath());
    return typedCall<std::vector<GitHubRepoInfo>>(address, token, path, decodeSearchItems);
}

std::expected<GitHubEndpointReply, GitHubToolkitError> queryPublicEndpoint(std::string_view path, ByteView token,
                                                                          const NetworkPath& networkPath)
{
    std::string relative = UnicodeText::trimmed(path);
    std::string fullPrefix = apiAddress("/");
    if (relative.starts_with(fullPrefix))
        relative.erase(0, fullPrefix.size());
    relative.erase(0, std::min(relative.find_first_not_of('/'), relative.size()));
    if (relative.empty() || relative.find("://") != std::string::npos || relative.find("..") != std::string::npos)
        return std::unexpected(GitHubToolkitError::invalidAPIPath());
    std::string address = apiAddress("/" + relative);
    if (!isRestAddress(address))
        return std::unexpected(GitHubToolkitError::invalidAPIPath());

    auto reply = exchange(address, token, networkPath);
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    return GitHubEndpointReply{prettyText(reply->response.body), reply->response.status, reply->rateLimit};
}

} // namespace sorvanite::GitHubAPIClient
