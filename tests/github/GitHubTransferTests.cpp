#include "github/GitHubTransfer.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

ByteView bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(GitHubTransfer, TokenHostRule)
{
    std::vector<std::pair<std::string, bool>> cases = {
        {"github.com", true},
        {"GitHub.COM", true},
        {"api.github.com", true},
        {"codeload.github.com", true},
        {"a.b.github.com", true},
        {"notgithub.com", false},
        {"github.com.evil.test", false},
        {"objects.githubusercontent.com", false},
        {"github.co", false},
        {"github.com.", false},
        {".github.com.x", false},
        {"", false},
        {"git\xC4\xB0hub.com", false}, // capital I with dot above
        {"\xE2\x84\xAAgithub.com", false},
    };
    for (const auto& [host, carries] : cases)
        EXPECT_EQ(GitHubTransfer::mayCarryToken(host), carries) << host;
}

TEST(GitHubTransfer, TokensAreTrimmed)
{
    EXPECT_EQ(GitHubTransfer::trimmedToken(bytesOf("  ghp_x \r\n")), SecureBytes(bytesOf("ghp_x")));
    EXPECT_TRUE(GitHubTransfer::trimmedToken(bytesOf(" \t\n")).empty());
    EXPECT_TRUE(GitHubTransfer::trimmedToken({}).empty());
    EXPECT_EQ(GitHubTransfer::trimmedToken(bytesOf("a b")), SecureBytes(bytesOf("a b")));
}

} // namespace
} // namespace sorvanite
