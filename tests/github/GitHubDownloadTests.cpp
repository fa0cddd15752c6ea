#include "GitHubLoopbackService.h"
#include "github/GitHubAPIClient.h"
#include "github/GitHubToolkit.h"
#include "support/FileInspection.h"
#include "support/RecordingProxy.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "base/UnicodeText.h"
#include "threat/SpywareIoCEngine.h"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::GitHubLoopbackService;

constexpr std::string_view kEicar = R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";

ByteView bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class GitHubDownload : public ::testing::Test {
protected:
    std::expected<GitHubDownloadResult, GitHubToolkitError> download(const std::string& url, std::string_view name,
                                                                     std::string_view token = "ghp_secret")
    {
        return GitHubToolkit::downloadArchiveOrAsset(url, name, m_folder.path() / "downloads", bytesOf(token),
                                                     m_service.pinnedPath(), m_engine);
    }
    std::vector<std::string> saved() { return test::namesIn(m_folder.path() / "downloads"); }

    GitHubLoopbackService m_service;
    test::TemporaryDirectory m_folder;
    SpywareIoCEngine m_engine;
};

// The header log of the one server behind every pinned name shows which host got the token.
TEST_F(GitHubDownload, TheTokenGoesOnlyToTheWebHostAndHostsUnderIt)
{
    struct Case {
        std::string host;
        bool carriesToken;
    };
    std::vector<Case> cases = {
        {"github.com", true},           {"codeload.github.com", true}, {"api.github.com", true},
        {"objects.githubusercontent.com", false},
        {"notgithub.com", false},       {"github.com.evil.test", false},
    };
    m_service.server().route("/file.zip", {200, "archive bytes", {}});
    for (const auto& c : cases) {
        auto result = download("https://" + c.host + "/file.zip", "file.zip");
        ASSERT_TRUE(result) << c.host << ": " << result.error().description();
        auto seen = m_service.server().requests().back();
        EXPECT_EQ(UnicodeText::lowercased(seen.header("Host")), UnicodeText::lowercased(c.host));
        EXPECT_EQ(seen.header("Authorization"), c.carriesToken ? "Bearer ghp_secret" : "") << c.host;
        EXPECT_EQ(seen.header("User-Agent"), "Sorvanite-GitHub-Research/3.0");
        EXPECT_EQ(seen.header("Accept"), "*/*");
        EXPECT_EQ(seen.header("X-GitHub-Api-Version"), "");
    }
    EXPECT_EQ(m_service.server().requests().size(), cases.size());
}

// Release assets redirect to another host, which must not see the token.
TEST_F(GitHubDownload, EveryRedirectHopIsCheckedAgain)
{
    m_service.server().route("/o/r/releases/download/v1/tool.tar.gz",
                             {302, "redirect body", {{"Location", "https://objects.githubusercontent.com/asset/42?sig=x"}}});
    m_service.server().route("/asset/42", {302, "", {{"Location", "https://codeload.github.com/final"}}});
    m_service.server().route("/final", {200, "the asset", {}});
    auto result = download("https://github.com/o/r/releases/download/v1/tool.tar.gz", "tool.tar.gz");
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(contentsOf(result->savedPath), "the asset");

    auto requests = m_service.server().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Host"), "github.com");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer ghp_secret");
    EXPECT_EQ(requests[1].header("Host"), "objects.githubusercontent.com");
    EXPECT_EQ(requests[1].target, "/asset/42?sig=x");
    EXPECT_EQ(requests[1].header("Authorization"), "");
    EXPECT_EQ(requests[2].header("Host"), "codeload.github.com");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer ghp_secret");
}

// Through Tor the proxy is handed every hop's name (nothing is resolved here), and the asset
// host behind the redirect still gets no token.
TEST_F(GitHubDownload, TorCarriesEveryHopByName)
{
    m_service.server().route("/o/r/releases/download/v2/app.AppImage",
                             {302, "", {{"Location", "https://objects.githubusercontent.com/asset/7"}}});
    m_service.server().route("/asset/7", {200, "appimage", {}});
    test::RecordingProxy tor(test::RecordingProxy::Protocol::socks5, m_service.tlsPort());
    auto path = GitHubAPIClient::makeNetworkPath(true, " 127.0.0.1 ", tor.port());
    path.restrictToLoopback();
    auto result = GitHubToolkit::downloadArchiveOrAsset("https://github.com/o/r/releases/download/v2/app.AppImage",
                                                        "app.AppImage", m_folder.path(), bytesOf("ghp_secret"), path,
                                                        m_engine);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(contentsOf(result->savedPath), "appimage");
    auto entries = tor.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].target, "github.com:443");
    EXPECT_EQ(entries[1].target, "objects.githubusercontent.com:443");
    auto requests = m_service.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer ghp_secret");
    EXPECT_EQ(requests[1].header("Authorization"), "");
}

TEST_F(GitHubDownload, RefusesPlainHttpAnywhere)
{
    auto direct = download("http://github.com/o/r/archive/refs/heads/main.zip", "main.zip");
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().description(), "Download failed: Only HTTPS GitHub download URLs are permitted.");
    for (const char* url : {"ftp://github.com/x", "github.com/o/r", ""})
        EXPECT_EQ(download(url, "x").error().kind(), GitHubToolkitError::Kind::downloadFailed) << url;
    EXPECT_TRUE(m_service.server().requests().empty());

    m_service.server().route("/downgrade", {302, "", {{"Location", "http://github.com/plain"}}});
    auto downgraded = download("https://github.com/downgrade", "x.zip");
    ASSERT_FALSE(downgraded);
    EXPECT_EQ(downgraded.error().kind(), GitHubToolkitError::Kind::transport);
    EXPECT_EQ(m_service.server().requests().size(), 1u);
    EXPECT_TRUE(saved().empty()) << "no temporary file may stay behind";
}

TEST_F(GitHubDownload, AnErrorStatusLeavesNoFile)
{
    auto result = download("https://github.com/o/r/archive/refs/heads/gone.zip", "gone.zip");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "GitHub API returned HTTP 404: Download returned HTTP 404");
    EXPECT_TRUE(saved().empty());

    auto blocked = GitHubToolkit::downloadArchiveOrAsset("https://github.com/x.zip", "x.zip", m_folder.path(), {},
                                                         NetworkPath::blocked(), m_engine);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind(), GitHubToolkitError::Kind::networkBlocked);
    EXPECT_EQ(m_service.server().requests().size(), 1u);
}

TEST_F(GitHubDownload, NamesAreCleanedAndNeverReplaceAFile)
{
    m_service.server().route("/a", {200, "first", {}});
    m_service.server().route("/b", {200, "second", {}});
    auto first = download("https://github.com/a", "../../etc/passwd");
    ASSERT_TRUE(first) << first.error().description();
    EXPECT_EQ(first->savedPath, m_folder.path() / "downloads" / "passwd");
    EXPECT_EQ(test::modeOf(first->savedPath), 0600);
    EXPECT_EQ(test::modeOf(m_folder.path() / "downloads"), 0700);

    auto second = download("https://github.com/b", "passwd");
    ASSERT_TRUE(second) << second.error().description();
    std::string name = second->savedPath.filename().string();
    ASSERT_EQ(name.size(), 6u + 1u + 6u) << name;
    EXPECT_TRUE(std::ranges::all_of(name.substr(0, 6), [](char c) { return std::isxdigit(c) && !std::islower(c); }));
    EXPECT_EQ(name.substr(6), "-passwd");
    EXPECT_EQ(contentsOf(first->savedPath), "first");
    EXPECT_EQ(contentsOf(second->savedPath), "second");
    EXPECT_EQ(saved(), (std::vector<std::string>{name, "passwd"}));
}

TEST_F(GitHubDownload, ResultIsSizedHashedAndChecked)
{
    std::string body(200000, 'q');
    m_service.server().route("/clean.tar.gz", {200, body, {}});
    m_service.server().route("/eicar.com", {200, std::string(kEicar), {}});

    auto clean = download("https://codeload.github.com/clean.tar.gz", "clean.tar.gz");
    ASSERT_TRUE(clean) << clean.error().description();
    EXPECT_EQ(clean->byteCount, body.size());
    auto peer = test::runProcess({"sha256sum", clean->savedPath.string()});
    ASSERT_EQ(peer.exitCode, 0);
    EXPECT_EQ(clean->sha256, peer.output.substr(0, 64));
    EXPECT_FALSE(clean->spywareMatch);

    auto flagged = download("https://objects.githubusercontent.com/eicar.com", "eicar.com");
    ASSERT_TRUE(flagged) << flagged.error().description();
    ASSERT_TRUE(flagged->spywareMatch);
    EXPECT_EQ(flagged->spywareMatch->severity(), FindingSeverity::critical);
    EXPECT_EQ(flagged->sha256, "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f");
    EXPECT_TRUE(std::filesystem::exists(flagged->savedPath)) << "the caller decides what happens to a match";
}

TEST(GitHubToolkitNames, SanitizeFilename)
{
    std::vector<std::pair<std::string, std::string>> cases = {
        {"../../etc/passwd", "passwd"},
        {"dir/sub/", "sub"},
        {"/", "github-download.bin"},
        {"", "github-download.bin"},
        {"...", "github-download.bin"},
        {" . . ", "github-download.bin"},
        {"a:b.zip", "ab.zip"},
        {"inv\xE2\x80\xAEpdf.exe", "invpdf.exe"},  // U+202E right-to-left override
        {"zero\xE2\x80\x8Bwidth.txt", "zerowidth.txt"}, // U+200B
        {"tab\there\n.txt", "tabhere.txt"},
        {"  .hidden name. ", "hidden name"},
        {"caf\xC3\xA9 v1.2.tar.gz", "caf\xC3\xA9 v1.2.tar.gz"},
        {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(GitHubToolkit::sanitizeFilename(input), expected) << input;
}

TEST(GitHubToolkitNames, SanitizeFilenameWithAnotherFallback)
{
    EXPECT_EQ(GitHubToolkit::sanitizeFilename("", "download.bin"), "download.bin");
    EXPECT_EQ(GitHubToolkit::sanitizeFilename("dir/\xE2\x80\xAE/", "download.bin"), "download.bin");
    EXPECT_EQ(GitHubToolkit::sanitizeFilename(std::string(70 * 1024, 'a'), "download.bin"), "download.bin");
    EXPECT_EQ(GitHubToolkit::sanitizeFilename("report.pdf", "download.bin"), "report.pdf");
}

} // namespace
} // namespace sorvanite
