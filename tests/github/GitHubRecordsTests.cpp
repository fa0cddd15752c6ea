/*
 * Checks how JSON in the shape of GitHub's REST answers becomes typed records, how the quota
 * headers become a rate limit, and how errors read to a user. A record test parses a text with
 * json(), hands the value to a decode() function, then looks at the fields or at the
 * JsonDecodingError that was thrown. Tests with several inputs keep them in a table and print the
 * row's text or index on failure, since a bare mismatch would not tell which row broke.
 */
#include "base/JsonReader.h"
#include "github/GitHubIssueItem.h"
#include "github/GitHubRateLimit.h"
#include "github/GitHubReleaseItem.h"
#include "github/GitHubRepoInfo.h"
#include "github/GitHubToolkitError.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

JsonReader::Json json(std::string_view text)
{
    return JsonReader::parseOrThrow(text);
}

// The rejection test edits this text by exact substring, so spacing and key order matter here: a
// reformatted field makes its row fail to find its target. The keys "id", "owner" and the
// license's "key" have no check of their own; they show that extra keys do not stop decoding.
constexpr std::string_view kRepository = R"({
  "full_name": "AmnestyTech/investigations", "description": null, "html_url": "https://github.com/AmnestyTech/investigations",
  "stargazers_count": 1200, "forks_count": 180, "open_issues_count": 3, "language": "Python",
  "default_branch": "master", "license": {"spdx_id": "MIT", "name": null, "key": "mit"}, "id": 99, "owner": {"login": "x"}
})";

TEST(GitHubRecords, RepositoryDecodesAndOptionalNullIsAbsent)
{
    auto info = GitHubRepoInfo::decode(json(kRepository));
    EXPECT_EQ(info.full_name, "AmnestyTech/investigations");
    EXPECT_FALSE(info.description);
    EXPECT_EQ(info.stargazers_count, 1200);
    EXPECT_EQ(info.language, "Python");
    EXPECT_EQ(info.default_branch, "master");
    // An assertion rather than an expectation, because the next lines dereference the optional
    // license.
    ASSERT_TRUE(info.license);
    EXPECT_EQ(info.license->spdx_id, "MIT");
    EXPECT_FALSE(info.license->name);
}

TEST(GitHubRecords, RequiredFieldsAndTypesAreEnforced)
{
    struct Case {
        std::string from, to;
        JsonDecodingError::Kind kind;
    };
    // Each row breaks one field of the valid text. A missing key and a null in a required field
    // both count as keyNotFound; a value of another JSON type is a typeMismatch; a number that
    // does not fit the field, such as 1.5 for a count, is dataCorrupted. The language row shows
    // that an optional field still refuses a wrong type. The first row removes the trailing comma
    // along with the key, so the text stays valid JSON and the decoder, not the parser, reports
    // the error.
    std::vector<Case> cases = {
        {R"("default_branch": "master", )", "", JsonDecodingError::Kind::keyNotFound},
        {R"("stargazers_count": 1200)", R"("stargazers_count": "1200")", JsonDecodingError::Kind::typeMismatch},
        {R"("forks_count": 180)", R"("forks_count": 1.5)", JsonDecodingError::Kind::dataCorrupted},
        {R"("html_url": "https://github.com/AmnestyTech/investigations")", R"("html_url": null)",
         JsonDecodingError::Kind::keyNotFound},
        {R"("language": "Python")", R"("language": 7)", JsonDecodingError::Kind::typeMismatch},
        {R"("spdx_id": "MIT")", R"("spdx_id": [])", JsonDecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        std::string text(kRepository);
        // The search must succeed, or the row would no longer test the edit it describes; the
        // assertion stops the test and names the text that was not found.
        auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        try {
            GitHubRepoInfo::decode(json(text));
            // Reached only when decode() returned normally, which for these rows is itself the
            // failure.
            ADD_FAILURE() << "decoded despite " << c.to;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
    }
}

TEST(GitHubRecords, IssuesTellPullRequestsByTheMarkerKey)
{
    struct Case {
        std::string marker;
        bool isPullRequest;
    };
    // An object under the key marks a pull request even when it is empty; null counts the same as
    // no key at all. The marker is spliced in after the last field, so each non-empty one starts
    // with its own comma.
    for (const auto& c : std::vector<Case>{{R"(, "pull_request": {})", true},
                                           {R"(, "pull_request": {"html_url": "https://github.com/o/r/pull/2"})", true},
                                           {R"(, "pull_request": null)", false},
                                           {"", false}}) {
        auto item = GitHubIssueItem::decode(json(R"({"number": 2, "title": "t", "state": "open", "html_url": "h",
            "user": {"login": "octo"}, "created_at": "2024-01-02T03:04:05Z")" + c.marker + "}"));
        EXPECT_EQ(item.isPullRequest(), c.isPullRequest) << c.marker;
        EXPECT_EQ(item.number, 2);
        EXPECT_EQ(item.user->login, "octo");
        EXPECT_EQ(item.created_at, "2024-01-02T03:04:05Z");
    }
    EXPECT_THROW(GitHubIssueItem::decode(json(R"({"number": 2, "title": "t", "state": "open", "html_url": "h",
        "user": {}})")), JsonDecodingError);
}

TEST(GitHubRecords, ReleasesCarryTheirAssets)
{
    // The second asset leaves out content_type and has size 0: the first is allowed to be absent,
    // and zero is a valid size.
    auto release = GitHubReleaseItem::decode(json(R"({"tag_name": "v1", "name": null, "html_url": "h",
        "published_at": "2024-05-01T00:00:00Z", "prerelease": true, "assets": [
        {"name": "tool.tar.gz", "size": 4096, "browser_download_url": "https://github.com/o/r/releases/download/v1/tool.tar.gz",
         "content_type": "application/gzip"}, {"name": "b", "size": 0, "browser_download_url": "u"}]})"));
    EXPECT_EQ(release.tag_name, "v1");
    EXPECT_TRUE(release.prerelease);
    ASSERT_EQ(release.assets.size(), 2u);
    EXPECT_EQ(release.assets[0].size, 4096);
    EXPECT_EQ(release.assets[0].content_type, "application/gzip");
    EXPECT_FALSE(release.assets[1].content_type);

    // The error's path names the array index as well as the key, so a missing size in the first
    // asset reads "assets[0].size".
    try {
        GitHubReleaseItem::decode(json(R"({"tag_name": "v1", "html_url": "h", "prerelease": false,
            "assets": [{"name": "a", "browser_download_url": "u"}]})"));
        ADD_FAILURE();
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.path(), "assets[0].size");
    }
    // A release without an "assets" key is refused; the row after this one supplies an empty
    // array, so there the string in "prerelease" is what fails.
    EXPECT_THROW(GitHubReleaseItem::decode(json(R"({"tag_name": "v1", "html_url": "h", "prerelease": false})")),
                 JsonDecodingError);
    EXPECT_THROW(GitHubReleaseItem::decode(json(R"({"tag_name": "v1", "html_url": "h", "prerelease": "no", "assets": []})")),
                 JsonDecodingError);
}

TEST(GitHubRateLimit, ReadsTheQuotaHeaders)
{
    using std::chrono::system_clock;
    struct Case {
        std::vector<HttpHeader> headers;
        bool authenticated;
        std::int64_t limit, remaining;
        // Seconds since the Unix epoch, or nothing when no reset date is expected.
        std::optional<double> resetSeconds;
    };
    // Header names match in any letter case, and the first of two equal names wins (10, not 20).
    // An unusable limit falls back to 5000 with authentication and 60 without, and an unusable
    // remaining count falls back to the limit: "100" with "many" gives 100 and 100. One sign is
    // accepted, so "+7" is 7 and "-2" is -2, but "+-3", "1.5", an empty value and a number beyond
    // 64 bits are not. The reset time may have a fraction; "nan" is refused.
    std::vector<Case> cases = {
        {{{"X-RateLimit-Limit", "5000"}, {"X-RateLimit-Remaining", "4999"}, {"X-RateLimit-Reset", "1700000000"}},
         false, 5000, 4999, 1700000000.0},
        {{{"x-ratelimit-limit", "5000"}, {"X-RATELIMIT-REMAINING", "4999"}, {"x-RateLimit-reset", "1700000000"}},
         true, 5000, 4999, 1700000000.0},
        {{}, true, 5000, 5000, std::nullopt},
        {{}, false, 60, 60, std::nullopt},
        {{{"X-RateLimit-Limit", "100"}, {"X-RateLimit-Remaining", "many"}}, false, 100, 100, std::nullopt},
        {{{"X-RateLimit-Limit", "+7"}, {"X-RateLimit-Remaining", "-2"}}, false, 7, -2, std::nullopt},
        {{{"X-RateLimit-Limit", ""}, {"X-RateLimit-Remaining", "3"}}, false, 60, 3, std::nullopt},
        {{{"X-RateLimit-Limit", "1.5"}, {"X-RateLimit-Remaining", "+-3"}}, false, 60, 60, std::nullopt},
        {{{"X-RateLimit-Limit", "99999999999999999999"}}, true, 5000, 5000, std::nullopt},
        {{{"X-RateLimit-Limit", "10"}, {"X-RateLimit-Limit", "20"}}, false, 10, 10, std::nullopt},
        {{{"X-RateLimit-Reset", "1700000000.5"}}, false, 60, 60, 1700000000.5},
        {{{"X-RateLimit-Reset", "soon"}}, false, 60, 60, std::nullopt},
        {{{"X-RateLimit-Reset", "nan"}}, false, 60, 60, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto quota = GitHubRateLimit::parse(c.headers, c.authenticated);
        EXPECT_EQ(quota.limit, c.limit) << i;
        EXPECT_EQ(quota.remaining, c.remaining) << i;
        // The flag comes from the argument and not from the headers: the first row reports a limit
        // of 5000 and still expects false.
        EXPECT_EQ(quota.isAuthenticated, c.authenticated) << i;
        // Both sides must agree on presence before the date is dereferenced below.
        ASSERT_EQ(quota.resetDate.has_value(), c.resetSeconds.has_value()) << i;
        if (c.resetSeconds) {
            // The same cast from double seconds to clock ticks keeps the half second of
            // 1700000000.5, which a conversion to whole seconds would drop.
            auto expected = std::chrono::duration_cast<system_clock::duration>(std::chrono::duration<double>(*c.resetSeconds));
            EXPECT_EQ(quota.resetDate->time_since_epoch(), expected) << i;
        }
    }
}

TEST(GitHubToolkitError, UserFacingTexts)
{
    // These texts are compared whole, so a change of wording must be made here too. The HTTP error
    // repeats the body as it came, while a transport error shows its detail with no prefix.
    EXPECT_EQ(GitHubToolkitError::httpError(404, "{\"message\":\"Not Found\"}").description(),
              "GitHub API returned HTTP 404: {\"message\":\"Not Found\"}");
    EXPECT_EQ(GitHubToolkitError::downloadFailed("Only HTTPS GitHub download URLs are permitted.").description(),
              "Download failed: Only HTTPS GitHub download URLs are permitted.");
    EXPECT_EQ(GitHubToolkitError::invalidRepositoryReference().description(),
              "Invalid GitHub repository reference. Expected 'owner/repo' or 'https://github.com/owner/repo'.");
    EXPECT_EQ(GitHubToolkitError::invalidAPIPath().description(),
              "Invalid GitHub API path. Only relative api.github.com paths without '..' or scheme overrides are allowed.");
    EXPECT_EQ(GitHubToolkitError::transport("Could not resolve proxy").description(), "Could not resolve proxy");
}

} // namespace
} // namespace sorvanite
