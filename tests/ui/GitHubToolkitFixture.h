/*
 * Gives the GitHub toolkit tests a complete environment: a browser, a loopback server with canned
 * replies, a queue for results and a recording clipboard. A test makes a presenter, starts a
 * request and calls finishRequests, which runs the queued results until the presenter is idle.
 * Requests go to the loopback server through the path handed out by services(), and new tabs are
 * held back by the kill switch set in the constructor. The presenter's callbacks point back into
 * the fixture, so the fixture has to outlive their use.
 */
#pragma once

#include "SheetTestWindow.h"
#include "base/QueuedMainExecutor.h"
#include "engine/BrowserViewModel.h"
#include "github/GitHubLoopbackService.h"
#include "presenters/GitHubToolkitPresenter.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sorvanite::test {

// The clipboard as the toolkit sees it, recording every text put on it.
class RecordingToolkitPasteboard final : public VaultPasteboard {
public:
    // The text is copied into a string, because the view passed in need not stay valid after the
    // call.
    void setString(std::string_view text) override { copied.emplace_back(text); }
    std::vector<std::string> copied;
};

// One browser, the service's hosts answered on loopback with a repository, its issues and
// releases, a search and a branch archive, and the sheet's services: its results come back
// through a queue the test drains, and its requests take the loopback path.
struct GitHubToolkitFixture : ::testing::Test {
    // The null language and license make the reader cope with fields that are present but have no
    // value.
    static constexpr std::string_view repositoryJson = R"({"full_name": "AmnestyTech/investigations",
        "description": "Indicators of compromise", "html_url": "https://github.com/AmnestyTech/investigations",
        "stargazers_count": 1200, "forks_count": 180, "open_issues_count": 3, "language": null,
        "default_branch": "master", "license": null})";
    // An empty pull_request object is enough to mark entry 42 as a pull request. Entry 7 has no
    // such key, a null user and an address that is not a web address.
    static constexpr std::string_view issuesJson = R"([
        {"number": 42, "title": "Add new indicators", "state": "open",
         "html_url": "https://github.com/AmnestyTech/investigations/pull/42", "user": {"login": "analyst"},
         "pull_request": {}},
        {"number": 7, "title": "Broken link", "state": "open",
         "html_url": "sorvanite://burn", "user": null}])";
    // The second release has a null name and no assets, next to a first one that has both.
    static constexpr std::string_view releasesJson = R"([
        {"tag_name": "v2", "name": "Second", "html_url": "https://github.com/o/r/releases/v2", "prerelease": false,
         "assets": [{"name": "iocs.stix2", "size": 1500000,
                     "browser_download_url": "https://objects.githubusercontent.com/iocs.stix2"}]},
        {"tag_name": "v1", "name": null, "html_url": "https://github.com/o/r/releases/v1", "prerelease": false,
         "assets": []}])";
    // The second result leaves out its description altogether, where other replies here use null.
    static constexpr std::string_view searchJson = R"({"total_count": 2, "items": [
        {"full_name": "pq/kyber", "description": "ML-KEM", "html_url": "https://github.com/pq/kyber",
         "stargazers_count": 900, "forks_count": 1, "open_issues_count": 0, "default_branch": "main"},
        {"full_name": "pq/plain", "html_url": "https://github.com/pq/plain",
         "stargazers_count": 12, "forks_count": 0, "open_issues_count": 0, "default_branch": "main"}]})";
    // The blank after the last escape also ends it: a hex digit standing right there, such as the
    // first letter of the next word, would be read as part of the escape.
    static constexpr std::string_view archiveBody = "PK\x03\x04 an archive of the branch";

    // Members are initialized in the order they are declared, so this one has to stay above the
    // browser and the others for the toolkit to be started before them.
    bool toolkitStarted = (initializeToolkit(), true);
    std::shared_ptr<BrowserViewModel> browser = BrowserViewModel::create();
    GitHubLoopbackService service;
    std::shared_ptr<QueuedMainExecutor> executor = std::make_shared<QueuedMainExecutor>();
    std::shared_ptr<RecordingToolkitPasteboard> pasteboard = std::make_shared<RecordingToolkitPasteboard>();
    int dismissals = 0;

    GitHubToolkitFixture()
    {
        const std::vector<std::pair<std::string, std::string>> quota = {{"X-RateLimit-Limit", "60"},
                                                                        {"X-RateLimit-Remaining", "57"}};
        auto& server = service.server();
        server.route("/repos/AmnestyTech/investigations", {200, std::string(repositoryJson), quota});
        // The remaining count differs from the repository reply's 57, so a test can tell which
        // reply the quota line was taken from.
        server.route("/repos/AmnestyTech/investigations/issues",
                     {200, std::string(issuesJson), {{"X-RateLimit-Remaining", "56"}}});
        server.route("/repos/AmnestyTech/investigations/releases", {200, std::string(releasesJson), {}});
        server.route("/search/repositories",
                     {200, std::string(searchJson), quota});
        // Only the master branch has an archive here, so a download for another branch finds no
        // route.
        server.route("/AmnestyTech/investigations/archive/refs/heads/master.zip", {200, std::string(archiveBody), {}});
        // The sheet opens pages in new tabs: the kill switch keeps them from leaving the machine.
        browser->settingsManager->update([](AppSettings& settings) {
            settings.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel;
            settings.quantumVPNKillSwitch = true;
        });
    }

    GitHubToolkitPresenter::Services services()
    {
        return {
            .browser = browser,
            .mainExecutor = executor,
            .networkPath = [this](bool, const AppSettings&) { return service.pinnedPath(); },
            .pasteboard = pasteboard,
        };
    }

    std::shared_ptr<GitHubToolkitPresenter> makePresenter()
    {
        // Counts how often the sheet asks to be closed, which the tests compare with the number of
        // pages opened.
        auto presenter = GitHubToolkitPresenter::create(services(), [this] { ++dismissals; });
        presenter->appear();
        return presenter;
    }

    // Runs the results of the sheet's requests until it is idle again.
    void finishRequests(const GitHubToolkitPresenter& presenter)
    {
        // A failed ASSERT returns from this helper only; the calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(executor->drainUntil([&] { return !presenter.state.get().isBusy; }, std::chrono::minutes(1)));
    }
};

} // namespace sorvanite::test
