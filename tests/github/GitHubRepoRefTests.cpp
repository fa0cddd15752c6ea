/*
 * Checks how a repository reference is read from typed text or a web address, and which addresses
 * are then derived from it. The first test runs a table through parse() and compares owner and
 * repo, or expects no value. The second takes one parsed reference and compares its page
 * addresses, then its archive address for a range of branch names, where trimming, the fallback
 * and percent-encoding meet.
 */
#include "github/GitHubRepoRef.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

// An empty expected value means that parse() must refuse the text.
struct ParseCase {
    std::string text;
    std::optional<std::pair<std::string, std::string>> expected;
};

TEST(GitHubRepoRef, ParsesTextAndWebAddresses)
{
    using Parts = std::pair<std::string, std::string>;
    const Parts amnesty{"AmnestyTech", "investigations"};
    std::string hundred(100, 'a');
    // Plain text is trimmed, empty path segments are skipped and segments after the second are
    // ignored. With a web address, the scheme and host match in any case, while user info, port,
    // query and fragment are dropped and escapes are decoded, so "%54ech" becomes "Tech". One
    // lowercase ".git" is removed: "repo.git.git" leaves "repo.git", and "repo.GIT" stays. An
    // owner of 100 characters passes and one of 101 does not; "." and an inner ".." are refused.
    std::vector<ParseCase> cases = {
        {"AmnestyTech/investigations", amnesty},
        {"  AmnestyTech/investigations.git \n", amnesty},
        {"AmnestyTech/investigations/tree/main/2021", amnesty},
        {"/AmnestyTech//investigations", amnesty},
        {"https://github.com/AmnestyTech/investigations", amnesty},
        {"HTTP://WWW.GitHub.COM/AmnestyTech/investigations.git?tab=readme#top", amnesty},
        {"https://www.github.com/AmnestyTech/investigations/tree/main", amnesty},
        {"https://user:pw@github.com:8443/AmnestyTech/investigations", amnesty},
        {"https://github.com/Amnesty%54ech/investigations", amnesty},
        {"https://github.com/AmnestyTech", std::nullopt},
        {"https://gitlab.com/AmnestyTech/investigations", std::nullopt},
        {"https://github.com.evil.test/AmnestyTech/investigations", std::nullopt},
        // Without its scheme the web host is plain text: its name becomes the owner.
        {"github.com/AmnestyTech/investigations", Parts{"github.com", "AmnestyTech"}},
        {"AmnestyTech", std::nullopt},
        {"AmnestyTech/.git", std::nullopt},
        {"Amnesty Tech/investigations", std::nullopt},
        {"./investigations", std::nullopt},
        {"Amnesty..Tech/investigations", std::nullopt},
        {std::string(101, 'a') + "/repo", std::nullopt},
        {hundred + "/repo", Parts{hundred, "repo"}},
        {"owner/repo.git.git", Parts{"owner", "repo.git"}},
        {"owner/repo.GIT", Parts{"owner", "repo.GIT"}},
        {"git@github.com:owner/repo.git", std::nullopt},
        {"ftp://x/owner/repo", std::nullopt},
        {"owner/repo://x", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"own\xC3\xA9r/repo", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = GitHubRepoRef::parse(c.text);
        if (!c.expected) {
            EXPECT_FALSE(parsed) << c.text;
            // Nothing further can be compared, because there is no parsed value to read.
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->owner(), c.expected->first) << c.text;
        EXPECT_EQ(parsed->repo(), c.expected->second) << c.text;
    }
}

TEST(GitHubRepoRef, DerivedAddresses)
{
    auto ref = GitHubRepoRef::parse("octo/hello-world");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->webCodeURL(), "https://github.com/octo/hello-world");
    EXPECT_EQ(ref->webIssuesURL(), "https://github.com/octo/hello-world/issues");
    EXPECT_EQ(ref->webPullsURL(), "https://github.com/octo/hello-world/pulls");
    EXPECT_EQ(ref->webDiscussionsURL(), "https://github.com/octo/hello-world/discussions");
    EXPECT_EQ(ref->webReleasesURL(), "https://github.com/octo/hello-world/releases");

    // Branch names are trimmed first, and a blank one becomes HEAD. Slashes and the listed
    // punctuation stay as they are; other bytes are encoded one by one, so the two UTF-8 bytes of
    // an accented letter give "%C3%A9". The last row passes its length of 6 explicitly, because a
    // plain literal would end at the embedded zero byte.
    std::vector<std::pair<std::string, std::string>> branches = {
        {"main", "main"},
        {"   ", "HEAD"},
        {"", "HEAD"},
        {" feature/x\n", "feature/x"},
        {"my branch", "my%20branch"},
        {"v1.0+rc@x:y", "v1.0+rc@x:y"},
        {"a?b#c%d", "a%3Fb%23c%25d"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"r!$&'()*,;=~_-", "r!$&'()*,;=~_-"},
        {std::string("x\0y\x7F[]", 6), "x%00y%7F%5B%5D"},
    };
    for (const auto& [branch, encoded] : branches)
        EXPECT_EQ(ref->zipArchiveURL(branch), "https://github.com/octo/hello-world/archive/refs/heads/" + encoded + ".zip")
            << branch;
}

} // namespace
} // namespace sorvanite
