/*
 * Tests the GitHub toolkit's presenter without any widgets, by calling its actions and reading its
 * published state, the browser's tabs, vault and settings, the downloads folder and the requests
 * the loopback server received. Actions that need the network set isBusy at once and finish only
 * when finishRequests drains the queue, so state is checked either before the drain, for the
 * immediate effect, or after it, for the result. Input refused on the spot, such as a repository
 * reference that does not parse, needs no drain. Later steps in a test often build on what earlier
 * ones left in the state.
 */
#include "GitHubToolkitFixture.h"
#include "github/GitHubToolkitError.h"
#include "vault/HxSessionVault.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace sorvanite;
using sorvanite::test::GitHubToolkitFixture;

namespace {

using GitHubToolkitPresenterTest = GitHubToolkitFixture;
using P = GitHubToolkitPresenter;

// A raw literal, so that the backslash stays in the text as it is. Served as an asset's body
// further down, it makes the scan report a match.
constexpr std::string_view kEicar = R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";

// Reads in binary so that the bytes compare exactly with what the server sent. A file that cannot
// be opened gives an empty string instead of an error.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(GitHubToolkitPresenterTest, AFreshSheetShowsTheLookupTabTheAnonymousQuotaAndTheQuickOpenButtons)
{
    auto presenter = makePresenter();
    const auto& state = presenter->state.get();
    EXPECT_EQ(state.selectedTab, 0);
    EXPECT_EQ(state.quotaText, "Quota: 60/hr · Public IP (Unauthenticated)");
    EXPECT_FALSE(state.showsClearPAT);
    EXPECT_FALSE(state.showsSealPAT);
    EXPECT_EQ(state.repoInput, "AmnestyTech/investigations");
    EXPECT_TRUE(state.showsQuickOpen);
    EXPECT_FALSE(state.metadataHeader);
    EXPECT_TRUE(state.issueRows.empty());
    EXPECT_EQ(state.searchQuery, "post-quantum swift");
    EXPECT_EQ(state.apiPath, "repos/AmnestyTech/investigations");
    EXPECT_EQ(state.branchInput, "main");
    EXPECT_FALSE(state.statusMessage);

    presenter->setRepoInput("https://gitlab.com/AmnestyTech/investigations");
    EXPECT_FALSE(presenter->state.get().showsQuickOpen) << "another host hides the section at once";
    // The host is compared without regard to case or a leading www, and the path may go deeper
    // than owner and repository.
    presenter->setRepoInput("https://www.GitHub.com/AmnestyTech/investigations/tree/main");
    EXPECT_TRUE(presenter->state.get().showsQuickOpen);

    // A token of spaces counts as loaded for the banner and the buttons.
    for (std::string token : {"ghp_secret", "   "}) {
        presenter->setToken(token);
        EXPECT_EQ(presenter->state.get().quotaText, "RAM PAT Loaded (5,000/hr)");
        EXPECT_TRUE(presenter->state.get().showsClearPAT);
        EXPECT_TRUE(presenter->state.get().showsSealPAT);
    }
    presenter->clearPAT();
    // The token is held by the browser, not just by the sheet, so clearing has to empty it there.
    EXPECT_EQ(browser->ramGitHubPAT.get(), "");
    EXPECT_FALSE(presenter->state.get().showsClearPAT);
    EXPECT_EQ(presenter->state.get().statusMessage, "Cleared RAM GitHub PAT.");
}

TEST_F(GitHubToolkitPresenterTest, ALookupLoadsMetadataIssuesAndReleasesThroughTheRealClient)
{
    // The service reads names without regard to case.
    auto& server = service.server();
    // The fixture's routes use the service's spelling, so the lower-case paths this lookup asks
    // for need routes of their own. The replies still spell the name with capitals.
    server.route("/repos/amnestytech/investigations", {200, std::string(repositoryJson), {{"X-RateLimit-Limit", "60"},
                                                                                      {"X-RateLimit-Remaining", "57"}}});
    server.route("/repos/amnestytech/investigations/issues", {200, std::string(issuesJson), {}});
    server.route("/repos/amnestytech/investigations/releases", {200, std::string(releasesJson), {}});
    auto presenter = makePresenter();
    // The blanks and the .git ending have to be dropped, or the request would match none of the
    // routes above.
    presenter->setRepoInput("  amnestytech/investigations.git ");
    presenter->fetchRepoOverview();
    EXPECT_TRUE(presenter->state.get().isBusy);
    finishRequests(*presenter);

    const auto& state = presenter->state.get();
    EXPECT_EQ(state.statusMessage, "Loaded AmnestyTech/investigations.") << "the service's spelling";
    EXPECT_EQ(state.metadataHeader, "Metadata · AmnestyTech/investigations");
    EXPECT_EQ(state.metadataDescription, "Indicators of compromise");
    EXPECT_EQ(state.metadataLine, "★ 1200 · Forks 180 · Open Issues 3 · Branch: master");
    // The lookup replaces the initial main with the repository's default branch, which the branch
    // download then uses.
    EXPECT_EQ(state.branchInput, "master");
    EXPECT_EQ(state.quotaText, "Quota: 57/60 · Public IP") << "the repository reply's quota";
    // Counts the entries in the issues reply, not the repository's open_issues_count, which is 3
    // in the metadata line above.
    EXPECT_EQ(state.issuesHeader, "Open Issues & PRs (2)");
    ASSERT_EQ(state.issueRows.size(), 2u);
    // The kind comes from the pull_request key being there, even though its object is empty.
    EXPECT_EQ(state.issueRows[0].titleLine, "#42 [PR] Add new indicators");
    EXPECT_EQ(state.issueRows[0].authorLine, "by @analyst");
    EXPECT_EQ(state.issueRows[1].titleLine, "#7 [Issue] Broken link");
    // A null user leaves the author line out instead of showing an empty name.
    EXPECT_FALSE(state.issueRows[1].authorLine);
    ASSERT_EQ(state.releaseBlocks.size(), 2u);
    EXPECT_EQ(state.releaseBlocks[0].titleLine, "v2 Second");
    // Sizes are given in decimal units: 1,500,000 bytes are 1.5 MB.
    EXPECT_EQ(state.releaseBlocks[0].assets,
              (std::vector<GitHubToolkitState::AssetRow>{{.name = "iocs.stix2", .sizeText = "1.5 MB"}}));
    EXPECT_EQ(state.releaseBlocks[1].titleLine, "v1 ") << "a release without a name";

    for (const auto& request : service.server().requests()) {
        // The connection goes to the loopback server, but the request still has to name the real
        // host.
        EXPECT_EQ(request.header("Host"), "api.github.com");
        EXPECT_EQ(request.header("Authorization"), "") << "no token typed";
    }
}

TEST_F(GitHubToolkitPresenterTest, AFailedCallKeepsTheEarlierResultsAndReportsTheFirstFailure)
{
    auto presenter = makePresenter();
    presenter->fetchRepoOverview();
    finishRequests(*presenter);

    // Only the releases call fails. The repository and issues calls can still succeed, yet the
    // status line has to report the failure.
    service.server().queue("/repos/AmnestyTech/investigations/releases", {503, "busy", {}});
    presenter->fetchRepoOverview();
    finishRequests(*presenter);
    const auto& state = presenter->state.get();
    EXPECT_EQ(state.statusMessage, "GitHub API returned HTTP 503: busy");
    EXPECT_EQ(state.metadataHeader, "Metadata · AmnestyTech/investigations");
    EXPECT_EQ(state.issueRows.size(), 2u);
    EXPECT_EQ(state.releaseBlocks.size(), 2u);
    EXPECT_FALSE(state.isBusy);

    // Taken before the refused lookup, because the two lookups above have already left requests on
    // the server.
    auto before = service.server().requests().size();
    presenter->setRepoInput("owner-only");
    presenter->fetchRepoOverview();
    // No finishRequests here: the reference is refused inside the call itself, before the
    // presenter becomes busy.
    EXPECT_EQ(presenter->state.get().statusMessage, GitHubToolkitError::invalidRepositoryReference().description());
    EXPECT_FALSE(presenter->state.get().isBusy);
    EXPECT_EQ(service.server().requests().size(), before) << "no request for a reference that does not parse";
}

TEST_F(GitHubToolkitPresenterTest, AReplyAfterTheSheetClosedWritesNothing)
{
    auto presenter = makePresenter();
    std::weak_ptr<GitHubToolkitPresenter> weak = presenter;
    presenter->fetchRepoOverview();
    presenter->searchRepos();
    presenter->performVerifiedDownload("https://github.com/AmnestyTech/investigations/archive/refs/heads/master.zip",
                                       "late.zip");
    // Drops the only owning reference while three requests are under way. A worker or queued
    // result that held the presenter strongly would keep it alive, and the weak pointer would not
    // expire.
    presenter.reset();
    EXPECT_TRUE(weak.expired()) << "the workers hold the sheet weakly";
    // Each request reports back once, to nobody.
    for (std::size_t ran = 0; ran < 3;) {
        auto count = executor->waitAndDrain(std::chrono::minutes(1));
        ASSERT_GT(count, 0u) << "a request never reported back";
        ran += count;
    }
    // The download still lands in the downloads folder: closing cancels nothing.
    EXPECT_TRUE(std::filesystem::exists(browser->ephemeralDownloadsDir / "late.zip"));
}

TEST_F(GitHubToolkitPresenterTest, SearchResultsOpenInTheLookupTab)
{
    auto presenter = makePresenter();
    // A query of blanks is refused with the same error as a bad API path, and its message is still
    // there after the next search succeeds.
    presenter->setSearchQuery("   ");
    presenter->searchRepos();
    finishRequests(*presenter);
    EXPECT_EQ(presenter->state.get().statusMessage, GitHubToolkitError::invalidAPIPath().description());

    presenter->setSearchQuery("post-quantum swift");
    presenter->searchRepos();
    finishRequests(*presenter);
    const auto& state = presenter->state.get();
    EXPECT_EQ(state.statusMessage, GitHubToolkitError::invalidAPIPath().description()) << "kept after a success";
    ASSERT_EQ(state.searchRows.size(), 2u);
    EXPECT_EQ(state.searchRows[0].titleLine, "pq/kyber (★ 900)");
    EXPECT_EQ(state.searchRows[0].description, "ML-KEM");
    EXPECT_EQ(state.searchRows[1].titleLine, "pq/plain (★ 12)");
    // A missing description stays unset, so the row has no description line rather than a blank
    // one.
    EXPECT_FALSE(state.searchRows[1].description);
    EXPECT_EQ(state.quotaText, "Quota: 57/60 · Public IP");

    // Moves to another tab first, so that the return to tab 0 is the work of openSearchResult.
    presenter->setSelectedTab(1);
    presenter->openSearchResult("AmnestyTech/investigations");
    EXPECT_EQ(presenter->state.get().selectedTab, 0);
    EXPECT_EQ(presenter->state.get().repoInput, "AmnestyTech/investigations");
    EXPECT_TRUE(presenter->state.get().isBusy) << "the load starts at once";
    finishRequests(*presenter);
    EXPECT_EQ(presenter->state.get().statusMessage, "Loaded AmnestyTech/investigations.");
}

TEST_F(GitHubToolkitPresenterTest, TheConsoleShowsEveryStatusAndRefusesOtherHosts)
{
    auto presenter = makePresenter();
    presenter->runRawAPI();
    finishRequests(*presenter);
    const auto& output = presenter->state.get().apiOutputShown;
    // The output is the status line, an empty line and then the body, laid out anew as indented
    // JSON.
    EXPECT_TRUE(output.starts_with("HTTP 200\n\n{\n")) << output;
    EXPECT_NE(output.find("\"default_branch\" : \"master\""), std::string::npos) << output;
    // In the reply full_name comes before default_branch, so this order can only come from
    // sorting.
    EXPECT_LT(output.find("\"default_branch\""), output.find("\"full_name\"")) << "keys sorted";

    // The leading slash is optional: the initial path has none, and both forms reach their routes.
    presenter->setAPIPath("/repos/nobody/nothing");
    service.server().route("/repos/nobody/nothing", {404, R"({"message":"Not Found"})", {}});
    presenter->runRawAPI();
    finishRequests(*presenter);
    EXPECT_EQ(presenter->state.get().apiOutputShown, "HTTP 404\n\n{\n  \"message\" : \"Not Found\"\n}");
    EXPECT_FALSE(presenter->state.get().statusMessage) << "a status is output, not an error";

    // Refused are a plain http address, even for the right host, a path that climbs with two dots,
    // and an empty path.
    for (std::string path : {"http://api.github.com/repos/o/r", "repos/../user", ""}) {
        presenter->setAPIPath(path);
        presenter->runRawAPI();
        finishRequests(*presenter);
        EXPECT_EQ(presenter->state.get().statusMessage, GitHubToolkitError::invalidAPIPath().description()) << path;
        // The 404 output is from the call before the loop; a refused path changes the status
        // message and leaves the output alone.
        EXPECT_TRUE(presenter->state.get().apiOutputShown.starts_with("HTTP 404")) << "the output stays";
    }

    // The output shows 18 lines at most.
    std::string body = "[";
    // With one number to a line the output would have 34 lines: the status, an empty line, two
    // brackets and 30 numbers. Cut to 18 lines, it holds 17 line breaks, as the last line has
    // none.
    for (int index = 0; index < 30; ++index)
        body += std::to_string(index) + (index < 29 ? "," : "]");
    service.server().route("/long", {200, body, {}});
    presenter->setAPIPath("long");
    presenter->runRawAPI();
    finishRequests(*presenter);
    const auto& shown = presenter->state.get().apiOutputShown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 17) << shown;
}

TEST_F(GitHubToolkitPresenterTest, TheTokenIsSentSealedIntoTheVaultAndNeverCopied)
{
    auto presenter = makePresenter();
    // The blanks around the token show where it is trimmed: the request header drops them, while
    // the vault note and the copy in memory keep them.
    presenter->setToken(" ghp_Secret1 ");
    presenter->fetchRepoOverview();
    finishRequests(*presenter);
    EXPECT_EQ(service.server().requests().at(0).header("Authorization"), "Bearer ghp_Secret1");
    // The numbers are the same as for an anonymous call; only the ending changes, to say that a
    // token was used.
    EXPECT_EQ(presenter->state.get().quotaText, "Quota: 57/60 · RAM PAT");

    // Sealing adds a note to those the vault already has, so the count is compared with this one
    // and the new note is looked for at the end.
    auto notes = browser->vault.get()->notes().size();
    presenter->sealPAT();
    EXPECT_EQ(presenter->state.get().statusMessage, "PAT sealed into Hx Vault.");
    ASSERT_EQ(browser->vault.get()->notes().size(), notes + 1);
    const auto& note = browser->vault.get()->notes().back();
    EXPECT_EQ(note.label, "GitHub RAM PAT");
    // Read back through the vault, as the note's content has to be opened before it can be
    // compared.
    auto opened = browser->vault.get()->readNote(note);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, " ghp_Secret1 ") << "sealed as typed";
    EXPECT_EQ(browser->ramGitHubPAT.get(), " ghp_Secret1 ") << "the token stays in memory";

    presenter->copySnippet();
    // The search is for the token without its blanks, so it would be found whether it was copied
    // as typed or trimmed.
    for (const auto& copied : pasteboard->copied)
        EXPECT_EQ(copied.find("ghp_Secret1"), std::string::npos);
    // The walk goes through the whole downloads folder, subfolders included, in case the token was
    // written into a file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(browser->ephemeralDownloadsDir))
        EXPECT_EQ(fileText(entry.path()).find("ghp_Secret1"), std::string::npos);
}

TEST_F(GitHubToolkitPresenterTest, RepliesOpenOnlyWebAddressesInNewTabs)
{
    auto presenter = makePresenter();
    presenter->fetchRepoOverview();
    finishRequests(*presenter);
    // Counted after the lookup, so that the refused addresses can be shown to add no tab.
    auto tabs = browser->tabs.get().size();

    for (std::string_view address : {"sorvanite://burn", "javascript:alert(1)", "file:///etc/passwd",
                                     "data:text/html,x", "not an address"}) {
        // The result tells the caller that nothing was opened; the tab count and the dismissals
        // below confirm it.
        EXPECT_FALSE(presenter->openInBrowser(address)) << address;
    }
    presenter->openIssue(7); // its address is one of the app's own
    EXPECT_EQ(browser->tabs.get().size(), tabs);
    EXPECT_EQ(dismissals, 0);

    presenter->openIssue(42);
    ASSERT_EQ(browser->tabs.get().size(), tabs + 1);
    auto opened = browser->activeTab();
    // The address is optional, so it has to be present before the next line reads through it.
    ASSERT_TRUE(opened->lastRequestedURL.get());
    EXPECT_EQ(opened->lastRequestedURL.get()->absoluteString(), "https://github.com/AmnestyTech/investigations/pull/42");
    EXPECT_EQ(dismissals, 1);

    const std::pair<int, std::string> quick[] = {
        {0, "https://github.com/AmnestyTech/investigations"},
        {1, "https://github.com/AmnestyTech/investigations/issues"},
        {2, "https://github.com/AmnestyTech/investigations/pulls"},
        {3, "https://github.com/AmnestyTech/investigations/discussions"},
        {4, "https://github.com/AmnestyTech/investigations/releases"},
    };
    // The index picks the page: 0 is the repository itself, and 1 to 4 are its issues, pulls,
    // discussions and releases.
    for (const auto& [index, address] : quick) {
        presenter->quickOpen(index);
        EXPECT_EQ(browser->activeTab()->lastRequestedURL.get()->absoluteString(), address);
    }
    presenter->openLoginTab();
    EXPECT_EQ(browser->activeTab()->lastRequestedURL.get()->absoluteString(), "https://github.com/login");
    // Each page opened closes the sheet once: one issue, five quick-open pages and the login page
    // make 7.
    EXPECT_EQ(dismissals, 7);
}

TEST_F(GitHubToolkitPresenterTest, TheBranchArchiveIsStoredVerifiedAndOfferedForSharing)
{
    auto presenter = makePresenter();
    // The lookup comes first because it sets the branch to master, the only branch whose archive
    // the server has.
    presenter->fetchRepoOverview();
    finishRequests(*presenter);
    presenter->downloadBranchZIP();
    EXPECT_TRUE(presenter->state.get().isBusy);
    finishRequests(*presenter);

    // The file name is made from the repository's name and the branch, without the owner.
    auto saved = browser->ephemeralDownloadsDir / "investigations-master.zip";
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(fileText(saved), archiveBody);
    const auto& state = presenter->state.get();
    // The size is taken from the served body, so changing that constant does not break the check.
    // The digest itself is not compared, only that its line follows.
    EXPECT_TRUE(state.downloadStatus.starts_with("Saved: investigations-master.zip\nSize: " +
                                                 std::to_string(archiveBody.size()) + " bytes\nSHA-256: "))
        << state.downloadStatus;
    EXPECT_TRUE(state.downloadStatus.ends_with("\nScan: STIX 2.1 Clean")) << state.downloadStatus;
    EXPECT_TRUE(state.showsShareDownload);
    EXPECT_TRUE(browser->ephemeralDownloads.get().empty()) << "not entered in the downloads list";

    presenter->shareVerifiedDownload();
    // Sharing only publishes the path for the view to act on. It stays set until shareClosed takes
    // it back, so a second share can be noticed as a change.
    EXPECT_EQ(presenter->state.get().shareURL, saved);
    presenter->shareClosed();
    EXPECT_FALSE(presenter->state.get().shareURL);

    // A failure replaces the text but keeps the earlier file's share button.
    presenter->performVerifiedDownload("http://github.com/plain.zip", "plain.zip");
    finishRequests(*presenter);
    // The words appear twice because the presenter puts its own prefix in front of the error's
    // text, which begins the same way.
    EXPECT_EQ(presenter->state.get().downloadStatus,
              "Download failed: Download failed: Only HTTPS GitHub download URLs are permitted.");
    EXPECT_TRUE(presenter->state.get().showsShareDownload);

    // A blank branch is not refused on the spot, unlike a bad repository below: the request goes
    // out and comes back with 404.
    presenter->setBranchInput("  ");
    presenter->downloadBranchZIP();
    finishRequests(*presenter);
    EXPECT_EQ(presenter->state.get().downloadStatus,
              "Download failed: GitHub API returned HTTP 404: Download returned HTTP 404");

    presenter->setRepoInput("not a repository");
    presenter->downloadBranchZIP();
    EXPECT_EQ(presenter->state.get().statusMessage, GitHubToolkitError::invalidRepositoryReference().description());
    EXPECT_FALSE(presenter->state.get().isBusy);

    // A release asset that matches an indicator is kept and reported.
    service.server().route("/iocs.stix2", {200, std::string(kEicar), {}});
    // The indexes are release and asset, counted from 0, in the lists loaded by the lookup at the
    // start. The failures since then have left those lists in place.
    presenter->downloadAsset(0, 0);
    finishRequests(*presenter);
    EXPECT_NE(presenter->state.get().downloadStatus.find("\nScan: ⚠️ MATCHED IoC: "), std::string::npos)
        << presenter->state.get().downloadStatus;
    EXPECT_TRUE(std::filesystem::exists(browser->ephemeralDownloadsDir / "iocs.stix2"));
}

// Needs no fixture, as the text is built by a static function from the result alone.
TEST(GitHubToolkitDownloadText, TheScanLineSaysCleanOnlyWhenTheCheckRan)
{
    GitHubDownloadResult result{.savedPath = "/tmp/folder/a.zip", .sha256 = "ab12", .byteCount = 5, .spywareMatch = {}};
    EXPECT_EQ(GitHubToolkitPresenter::downloadStatusText(result),
              "Saved: a.zip\nSize: 5 bytes\nSHA-256: ab12\nScan: STIX 2.1 Clean");
    // This word in place of a digest marks a file that could not be read. Without a match, the
    // scan line then has to say that nothing was checked.
    result.sha256 = "unavailable";
    result.byteCount = 0;
    EXPECT_EQ(GitHubToolkitPresenter::downloadStatusText(result),
              "Saved: a.zip\nSize: 0 bytes\nSHA-256: unavailable\nScan: Not checked (the file could not be read)");
    // The digest is still unavailable here, so this also shows that a match takes precedence over
    // the line for an unread file.
    result.spywareMatch = SpywareMatch(Uuid::random(), FindingSeverity::critical, IoCType::sha256, "x", "x",
                                       "Pegasus", "test", "details");
    EXPECT_TRUE(GitHubToolkitPresenter::downloadStatusText(result).ends_with("\nScan: ⚠️ MATCHED IoC: Pegasus"));
}

TEST_F(GitHubToolkitPresenterTest, TheIdentityIsFilledSavedTrimmedAndCopiedAsASnippet)
{
    // Has to come before makePresenter, because the sheet fills its identity fields from the
    // settings when it appears.
    browser->settingsManager->update([](AppSettings& settings) {
        settings.pseudonymousGitHubHandle = "saved-handle";
        settings.pseudonymousGitHubUserID = "";
        settings.torHost = "127.0.0.1";
        settings.torPort = 9150;
    });
    auto presenter = makePresenter();
    EXPECT_EQ(presenter->state.get().pseudoHandle, "saved-handle");
    // Without a user ID the address starts with the handle; with one, as further down, the ID and
    // a plus sign go in front.
    EXPECT_EQ(presenter->state.get().noreplyLine, "Noreply Email: saved-handle@users.noreply.github.com");

    presenter->setPseudoHandle("  ");
    EXPECT_FALSE(presenter->state.get().noreplyLine);
    // A blank handle gives no address, but the snippet stays complete by using a placeholder name.
    EXPECT_NE(presenter->state.get().setupSnippet.find("pseudo-handle"), std::string::npos);

    presenter->setPseudoHandle("  ghost ");
    presenter->setPseudoUserID(" 12345 ");
    EXPECT_EQ(presenter->state.get().noreplyLine, "Noreply Email: 12345+ghost@users.noreply.github.com");
    EXPECT_EQ(presenter->state.get().setupSnippet.find("ALL_PROXY"), std::string::npos);
    // Set on the browser and not through the presenter, so the snippet changes only if the
    // presenter follows that value.
    browser->torEnabled.set(true);
    EXPECT_NE(presenter->state.get().setupSnippet.find("socks5h://127.0.0.1:9150"), std::string::npos)
        << "follows the Tor switch at once";

    presenter->saveIdentity();
    EXPECT_EQ(presenter->state.get().statusMessage, "Saved pseudonymous GitHub identity.");
    // Trimming happens on the way into the settings: the typed blanks are gone here but still in
    // the field.
    EXPECT_EQ(browser->currentSettings().pseudonymousGitHubHandle, "ghost");
    EXPECT_EQ(browser->currentSettings().pseudonymousGitHubUserID, "12345");
    EXPECT_EQ(presenter->state.get().pseudoHandle, "  ghost ") << "the field keeps its text";

    presenter->copySnippet();
    ASSERT_EQ(pasteboard->copied.size(), 1u);
    EXPECT_EQ(pasteboard->copied[0], presenter->state.get().setupSnippet);
    EXPECT_EQ(presenter->state.get().statusMessage, "Copied pseudonymous git setup snippet.");

    // The next presentation shows the saved, trimmed identity.
    auto reopened = makePresenter();
    EXPECT_EQ(reopened->state.get().pseudoHandle, "ghost");
    // The first sheet has appeared before, so it must not load the saved identity over what its
    // fields hold.
    presenter->appear();
    EXPECT_EQ(presenter->state.get().pseudoHandle, "  ghost ") << "appearing again changes nothing";
}

TEST_F(GitHubToolkitPresenterTest, TheKillSwitchKeepsEveryRequestHome)
{
    auto services = this->services();
    // Replaces the fixture's loopback path with the rule the application uses, so that the kill
    // switch set in the fixture's constructor takes effect.
    services.networkPath = GitHubToolkitPresenter::networkPathFor(browser);
    auto presenter = GitHubToolkitPresenter::create(std::move(services), [] {});
    // The sheet was made without appear(), and the lookup works on the repository name it starts
    // with.
    presenter->fetchRepoOverview();
    finishRequests(*presenter);
    EXPECT_EQ(presenter->state.get().statusMessage, GitHubToolkitError::networkBlocked().description());
    presenter->downloadBranchZIP();
    finishRequests(*presenter);
    EXPECT_EQ(presenter->state.get().downloadStatus,
              "Download failed: " + GitHubToolkitError::networkBlocked().description());
    // The refusal comes before any connection: neither the lookup nor the download reached the
    // server.
    EXPECT_TRUE(service.server().requests().empty());

    // Without the kill switch the path is direct, or Tor's proxy when Tor is on.
    browser->settingsManager->update([](AppSettings& settings) { settings.quantumVPNKillSwitch = false; });
    auto path = GitHubToolkitPresenter::networkPathFor(browser);
    EXPECT_TRUE(path(false, browser->currentSettings()).allowsRequests());
    // An empty proxy means a direct connection.
    EXPECT_EQ(path(false, browser->currentSettings()).proxy(), "");
    AppSettings tor = browser->currentSettings();
    tor.torHost = "  ";
    tor.torPort = 0;
    EXPECT_EQ(path(true, tor).proxy(), "socks5h://127.0.0.1:9050");
}
