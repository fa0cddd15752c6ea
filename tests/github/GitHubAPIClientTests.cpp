#include "GitHubLoopbackService.h"
#include "github/GitHubAPIClient.h"
#include "support/LoopbackPort.h"
#include "support/RecordingProxy.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::GitHubLoopbackService;
using test::LoopbackHttpServer;

ByteView bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

GitHubRepoRef repository(std::string_view text)
{
    auto ref = GitHubRepoRef::parse(text);
    if (!ref)
        throw std::runtime_error("not a repository reference");
    return *ref;
}

const std::string kRepositoryJson = R"({"full_name": "AmnestyTech/investigations", "description": "Indicators",
    "html_url": "https://github.com/AmnestyTech/investigations", "stargazers_count": 1200, "forks_count": 180,
    "open_issues_count": 3, "language": null, "default_branch": "master", "license": null})";

const std::vector<std::pair<std::string, std::string>> kQuotaHeaders = {
    {"x-ratelimit-limit", "5000"}, {"X-RateLimit-Remaining", "4999"}, {"X-RateLimit-Reset", "1700000000"}};

TEST(GitHubAPIClient, RepositoryCallSendsTheFixedHeadersToTheRestHost)
{
    GitHubLoopbackService service;
    service.server().route("/repos/AmnestyTech/investigations", {200, kRepositoryJson, kQuotaHeaders});
    auto reply = GitHubAPIClient::fetchRepository(repository("AmnestyTech/investigations"), bytesOf("  ghp_tok3n \n"),
                                                  service.pinnedPath());
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->value.full_name, "AmnestyTech/investigations");
    EXPECT_EQ(reply->value.description, "Indicators");
    EXPECT_EQ(reply->rateLimit.limit, 5000);
    EXPECT_EQ(reply->rateLimit.remaining, 4999);
    EXPECT_TRUE(reply->rateLimit.isAuthenticated);

    auto seen = service.server().requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/repos/AmnestyTech/investigations");
    EXPECT_EQ(seen.header("Host"), "api.github.com");
    EXPECT_EQ(seen.header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(seen.header("X-GitHub-Api-Version"), "2022-11-28");
    EXPECT_EQ(seen.header("User-Agent"), "Sorvanite-GitHub-Research/3.0");
    EXPECT_EQ(seen.header("Authorization"), "Bearer ghp_tok3n");
    EXPECT_EQ(seen.header("Cookie"), "");
}

TEST(GitHubAPIClient, ABlankTokenIsNoTokenAndTheQuotaIsAnonymous)
{
    GitHubLoopbackService service;
    service.server().route("/repos/o/r", {200, kRepositoryJson, {}});
    for (std::string_view token : {"", "   ", "\n\t"}) {
        auto reply = GitHubAPIClient::fetchRepository(repository("o/r"), bytesOf(token), service.pinnedPath());
        ASSERT_TRUE(reply) << reply.error().description();
        EXPECT_EQ(reply->rateLimit, GitHubRateLimit::defaults(false));
    }
    for (const auto& seen : service.server().requests())
        EXPECT_EQ(seen.header("Authorization"), "");
}

TEST(GitHubAPIClient, StatusAndDecodingFailures)
{
    GitHubLoopbackService service;
    std::string longBody = "{\"message\":\"Not Found\",\"pad\":\"" + std::string(400, 'x') + "\"}";
    service.server().route("/repos/o/missing", {404, longBody, {}});
    service.server().route("/repos/o/broken", {200, R"({"full_name": "o/broken", "html_url": "h"})", {}});
    service.server().route("/repos/o/cut", {500, std::string(299, 'a') + "\xC3\xA9tail", {}});

    auto missing = GitHubAPIClient::fetchRepository(repository("o/missing"), {}, service.pinnedPath());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), GitHubToolkitError::Kind::httpError);
    EXPECT_EQ(missing.error().description(), "GitHub API returned HTTP 404: " + longBody.substr(0, 300));

    auto cut = GitHubAPIClient::fetchRepository(repository("o/cut"), {}, service.pinnedPath());
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().detail(), std::string(299, 'a') + "\xEF\xBF\xBD");

    auto broken = GitHubAPIClient::fetchRepository(repository("o/broken"), {}, service.pinnedPath());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), GitHubToolkitError::Kind::decoding);
    EXPECT_NE(broken.error().description().find("stargazers_count"), std::string::npos) << broken.error().description();
}

TEST(GitHubAPIClient, IssuesReleasesAndSearch)
{
    GitHubLoopbackService service;
    service.server().route("/repos/o/r/issues", {200, R"([
        {"number": 7, "title": "bug", "state": "open", "html_url": "h7", "user": {"login": "a"}},
        {"number": 8, "title": "fix", "state": "open", "html_url": "h8", "pull_request": {}}])", {}});
    service.server().route("/repos/o/r/releases", {200, "[]", {}});
    service.server().route("/search/repositories", {200, "{\"total_count\": 1, \"items\": [" + kRepositoryJson + "]}", {}});

    auto issues = GitHubAPIClient::fetchIssuesAndPRs(repository("o/r"), {}, service.pinnedPath());
    ASSERT_TRUE(issues) << issues.error().description();
    ASSERT_EQ(issues->value.size(), 2u);
    EXPECT_FALSE(issues->value[0].isPullRequest());
    EXPECT_TRUE(issues->value[1].isPullRequest());

    auto releases = GitHubAPIClient::fetchReleases(repository("o/r"), {}, service.pinnedPath());
    ASSERT_TRUE(releases) << releases.error().description();
    EXPECT_TRUE(releases->value.empty());

    auto found = GitHubAPIClient::searchRepositories("  tls scanner+c \n", {}, service.pinnedPath());
    ASSERT_TRUE(found) << found.error().description();
    ASSERT_EQ(found->value.size(), 1u);
    EXPECT_EQ(found->value[0].stargazers_count, 1200);

    auto requests = service.server().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/repos/o/r/issues?state=open&per_page=25");
    EXPECT_EQ(requests[1].target, "/repos/o/r/releases?per_page=15");
    EXPECT_EQ(requests[2].target, "/search/repositories?q=tls%20scanner%2Bc&sort=stars&order=desc&per_page=20");

    auto blank = GitHubAPIClient::searchRepositories("   ", {}, service.pinnedPath());
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().description(),
              "Invalid GitHub API path. Only relative api.github.com paths without '..' or scheme overrides are allowed.");
    EXPECT_EQ(service.server().requests().size(), 3u);
}

TEST(GitHubAPIClient, FreeQueryPathsAreCheckedBeforeAnythingIsSent)
{
    GitHubLoopbackService service;
    service.server().route("/rate_limit", {200, R"({"resources": {"core": {"limit": 60}}, "b": [1, 2]})", kQuotaHeaders});
    struct Case {
        std::string path;
        bool reachesRateLimit;
    };
    std::vector<Case> cases = {
        {"rate_limit", true},
        {"/rate_limit", true},
        {"///rate_limit", true},
        {"  https://api.github.com/rate_limit \n", true},
        {"https://api.github.com//rate_limit", true},
        {"http://api.github.com/rate_limit", false},
        {"https://evil.test/rate_limit", false},
        {"rate_limit/../user", false},
        {"rate_limit?x=..", false},
        {"", false},
        {"  /  ", false},
        {"rate limit", false},
    };
    std::size_t expectedRequests = 0;
    for (const auto& c : cases) {
        auto reply = GitHubAPIClient::queryPublicEndpoint(c.path, {}, service.pinnedPath());
        if (!c.reachesRateLimit) {
            ASSERT_FALSE(reply) << c.path;
            EXPECT_EQ(reply.error().kind(), GitHubToolkitError::Kind::invalidAPIPath) << c.path;
            continue;
        }
        ++expectedRequests;
        ASSERT_TRUE(reply) << c.path << ": " << reply.error().description();
        EXPECT_EQ(reply->statusCode, 200);
        EXPECT_EQ(reply->rateLimit.remaining, 4999);
        EXPECT_EQ(reply->prettyJSON, "{\n  \"b\" : [\n    1,\n    2\n  ],\n  \"resources\" : {\n    \"core\" : {\n"
                                     "      \"limit\" : 60\n    }\n  }\n}");
    }
    auto requests = service.server().requests();
    ASSERT_EQ(requests.size(), expectedRequests);
    for (const auto& seen : requests)
        EXPECT_EQ(seen.target, "/rate_limit");
}

TEST(GitHubAPIClient, FreeQueryAcceptsEveryStatus)
{
    GitHubLoopbackService service;
    service.server().route("/repos/o/none", {404, R"({"message":"Not Found","documentation_url":"https://docs"})", {}});
    service.server().route("/zen", {200, "Keep it logically awesome.", {}});
    service.server().route("/number", {200, "42", {}});

    auto notFound = GitHubAPIClient::queryPublicEndpoint("repos/o/none", bytesOf("t"), service.pinnedPath());
    ASSERT_TRUE(notFound) << notFound.error().description();
    EXPECT_EQ(notFound->statusCode, 404);
    EXPECT_EQ(notFound->prettyJSON, "{\n  \"documentation_url\" : \"https:\\/\\/docs\",\n  \"message\" : \"Not Found\"\n}");
    EXPECT_EQ(notFound->rateLimit, GitHubRateLimit::defaults(true));

    auto zen = GitHubAPIClient::queryPublicEndpoint("zen", {}, service.pinnedPath());
    ASSERT_TRUE(zen);
    EXPECT_EQ(zen->prettyJSON, "Keep it logically awesome.");
    auto number = GitHubAPIClient::queryPublicEndpoint("number", {}, service.pinnedPath());
    ASSERT_TRUE(number);
    EXPECT_EQ(number->prettyJSON, "42");
}

// Pretty-printing indents every line twice per level: 40 KB of nesting once became 800 MB. A
// reply nested past the reader's depth, or whose pretty form passes the bound, comes back as it
// came; a reply within both is pretty-printed as before.
TEST(GitHubAPIClient, FreeQueryTextIsBoundedWhateverTheNesting)
{
    auto nested = [](std::size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    std::string zeros = "0";
    for (int i = 1; i < 100'000; ++i)
        zeros += ",0";
    struct {
        std::string body;
        std::optional<std::string> pretty; // no value: the body as it came
    } const cases[] = {
        {nested(2'000, ""), std::nullopt},
        {nested(5'000, "1"), std::nullopt},
        {nested(120, zeros), std::nullopt}, // within the depth, but each 0 on a line of 240 spaces
        {nested(2, "1,2"), "[\n  [\n    1,\n    2\n  ]\n]"},
        {R"({"b":[{"d":1,"c":2}],"a":{}})", "{\n  \"a\" : {},\n  \"b\" : [\n    {\n      \"c\" : 2,\n      \"d\" : 1\n    }\n  ]\n}"},
    };
    GitHubLoopbackService service;
    for (const auto& c : cases) {
        service.server().route("/nested", {200, c.body, {}});
        auto reply = GitHubAPIClient::queryPublicEndpoint("nested", {}, service.pinnedPath());
        ASSERT_TRUE(reply) << reply.error().description();
        EXPECT_LE(reply->prettyJSON.size(), GitHubAPIClient::maximumPrettyJSONBytes);
        EXPECT_EQ(reply->prettyJSON, c.pretty.value_or(c.body)) << c.body.substr(0, 40);
    }
}

TEST(GitHubAPIClient, TorPathDefaultsAndTheProxySeesOnlyTheName)
{
    EXPECT_EQ(GitHubAPIClient::makeNetworkPath(true, "  \n", 0).proxy(), "socks5h://127.0.0.1:9050");
    EXPECT_EQ(GitHubAPIClient::makeNetworkPath(true, " tor.local ", 9150).proxy(), "socks5h://tor.local:9150");
    EXPECT_EQ(GitHubAPIClient::makeNetworkPath(true, "::1", 9050).proxy(), "socks5h://[::1]:9050");
    EXPECT_EQ(GitHubAPIClient::makeNetworkPath(false, "127.0.0.1", 9050).proxy(), "");

    GitHubLoopbackService service;
    service.server().route("/repos/o/r", {200, kRepositoryJson, {}});
    test::RecordingProxy tor(test::RecordingProxy::Protocol::socks5, service.tlsPort());
    auto path = GitHubAPIClient::makeNetworkPath(true, "127.0.0.1", tor.port());
    path.restrictToLoopback();
    auto reply = GitHubAPIClient::fetchRepository(repository("o/r"), bytesOf("tok"), path);
    ASSERT_TRUE(reply) << reply.error().description();
    ASSERT_EQ(tor.entries().size(), 1u);
    EXPECT_EQ(tor.entries()[0].target, "api.github.com:443");
    EXPECT_EQ(service.server().requests().at(0).header("Authorization"), "Bearer tok");
}

TEST(GitHubAPIClient, TunnelProxyCarriesItsCredential)
{
    GitHubLoopbackService service;
    service.server().route("/repos/o/r", {200, kRepositoryJson, {}});
    test::RecordingProxy tunnel(test::RecordingProxy::Protocol::httpConnect, service.tlsPort());
    std::string_view secret = "c2Vzc2lvbi10b2tlbi0xMjM0NTY3ODkwYWI=";
    auto path = NetworkPath::httpProxy("127.0.0.1", tunnel.port(), "sorvanite", SecureBytes(bytesOf(secret)));
    path.restrictToLoopback();
    auto reply = GitHubAPIClient::fetchRepository(repository("o/r"), {}, path);
    ASSERT_TRUE(reply) << reply.error().description();
    ASSERT_EQ(tunnel.entries().size(), 1u);
    EXPECT_EQ(tunnel.entries()[0].target, "api.github.com:443");
    EXPECT_EQ(tunnel.entries()[0].proxyAuthorization,
              "Basic c29ydmFuaXRlOmMyVnpjMmx2YmkxMGIydGxiaTB4TWpNME5UWTNPRGt3WVdJPQ==");
}

TEST(GitHubAPIClient, ABlockedPathSendsNothing)
{
    GitHubLoopbackService service;
    service.server().route("/repos/o/r", {200, kRepositoryJson, {}});
    auto reply = GitHubAPIClient::fetchRepository(repository("o/r"), bytesOf("tok"), NetworkPath::blocked());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), GitHubToolkitError::Kind::networkBlocked);
    auto query = GitHubAPIClient::queryPublicEndpoint("rate_limit", {}, NetworkPath::blocked());
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().kind(), GitHubToolkitError::Kind::networkBlocked);
    EXPECT_TRUE(service.server().requests().empty());
}

TEST(GitHubAPIClient, TransportFailuresPassThrough)
{
    // The REST host pinned to a loopback port where nothing listens.
    auto path = NetworkPath::direct();
    path.pinHosts({"api.github.com:443:127.0.0.1:" + std::to_string(test::closedLoopbackPort())}).restrictToLoopback();
    auto reply = GitHubAPIClient::fetchRepository(repository("o/r"), {}, path);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), GitHubToolkitError::Kind::transport);
    EXPECT_NE(reply.error().description().find("Failed to connect"), std::string::npos) << reply.error().description();
}

} // namespace
} // namespace sorvanite
