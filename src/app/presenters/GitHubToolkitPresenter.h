#pragma once

#include "base/MainExecutor.h"
#include "base/NetworkPath.h"
#include "base/Observable.h"
#include "crypto/ObservableSecretText.h"
#include "github/GitHubDownloadResult.h"
#include "github/GitHubIssueItem.h"
#include "github/GitHubRateLimit.h"
#include "github/GitHubReleaseItem.h"
#include "github/GitHubRepoInfo.h"
#include "presenters/GitHubToolkitState.h"
#include "presenters/VaultPasteboard.h"
#include "settings/AppSettings.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

class BrowserViewModel;

// The GitHub toolkit sheet: looks a repository up (metadata, open issues and pull requests,
// releases), opens its pages in new isolated tabs, searches repositories, sends free GET queries
// to the REST interface, downloads branch archives and release assets with verification, and
// prepares a pseudonymous git identity. Every outcome is reported on one shared status line; the
// Downloads tab has its own result block.
//
// Made afresh for each presentation through create(). Requests run on worker threads and come
// back through the main executor holding the presenter weakly: a reply that arrives after the
// sheet closed writes nothing (a download's file still lands in the downloads folder).
//
// The token is the view model's `ramGitHubPAT`; the presenter copies it into cleansed memory for
// each request and never puts it into its state, the clipboard or a file.
class GitHubToolkitPresenter final : public std::enable_shared_from_this<GitHubToolkitPresenter> {
public:
    // The way the sheet's requests go out, decided on the main thread when a request starts from
    // the browser's Tor switch and the settings' Tor host and port.
    using NetworkPathProvider = std::function<NetworkPath(bool useTor, const AppSettings& settings)>;

    struct Services {
        std::shared_ptr<BrowserViewModel> browser;
        std::shared_ptr<MainExecutor> mainExecutor;
        NetworkPathProvider networkPath;
        std::shared_ptr<VaultPasteboard> pasteboard;

        // The browser's main thread and its kill-switch path (networkPathFor), with `pasteboard`.
        static Services fromBrowser(const std::shared_ptr<BrowserViewModel>& browser,
                                    std::shared_ptr<VaultPasteboard> pasteboard);
    };

    // Fixed texts.
    static constexpr std::string_view title = "GitHub Research Toolkit";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view sectionPickerLabel = "Toolkit Section";
    static constexpr std::string_view tabTitles[4] = {"Lookup", "Search & API", "Downloads", "Identity"};
    static constexpr std::string_view clearPATTitle = "Clear PAT";
    static constexpr std::string_view clearedPATText = "Cleared RAM GitHub PAT.";
    static constexpr std::string_view anonymousQuotaText = "Quota: 60/hr · Public IP (Unauthenticated)";
    static constexpr std::string_view tokenQuotaText = "RAM PAT Loaded (5,000/hr)";

    static constexpr std::string_view repositoryHeader = "Repository (owner/repo or GitHub URL)";
    static constexpr std::string_view repositoryPlaceholder = "owner/repo";
    static constexpr std::string_view inspectTitle = "Inspect Repository via Ephemeral API";
    static constexpr std::string_view quickOpenHeader = "Open in Isolated Ephemeral Tab";
    static constexpr std::string_view quickOpenTitles[5] = {"Code", "Issues", "Pulls", "Discussions", "Releases"};

    static constexpr std::string_view tokenHeader = "RAM-Only GitHub PAT (Wiped on Burn)";
    static constexpr std::string_view tokenPlaceholder = "Optional fine-grained PAT (RAM only)";
    static constexpr std::string_view sealPATTitle = "Seal PAT into ML-KEM-1024 Hx Vault";
    static constexpr std::string_view sealedNoteLabel = "GitHub RAM PAT";
    static constexpr std::string_view sealedPATText = "PAT sealed into Hx Vault.";
    static constexpr std::string_view vaultErrorPrefix = "Vault error: ";
    static constexpr std::string_view searchHeader = "Search Public Repositories";
    static constexpr std::string_view searchPlaceholder = "Search query";
    static constexpr std::string_view searchTitle = "Search GitHub";
    static constexpr std::string_view apiPathPlaceholder = "Relative API path";
    static constexpr std::string_view getEndpointTitle = "GET Endpoint";
    static constexpr std::size_t apiOutputShownLines = 18;

    static constexpr std::string_view branchHeader = "Download & Scan Branch ZIP (STIX 2.1 + SHA-256)";
    static constexpr std::string_view branchPlaceholder = "Branch (e.g. main or master)";
    static constexpr std::string_view branchDownloadTitle = "Download & Verify Branch ZIP";
    static constexpr std::string_view releaseAssetsHeader = "Release Assets";
    static constexpr std::string_view verificationHeader = "Verification Result";
    static constexpr std::string_view shareDownloadTitle = "Share / Save Verified Archive";
    static constexpr std::string_view downloadFailedPrefix = "Download failed: ";
    static constexpr std::string_view cleanScanText = "STIX 2.1 Clean";
    static constexpr std::string_view matchedScanPrefix = "⚠️ MATCHED IoC: ";
    // When the stored file could not be read, no indicator check ran: the result says so rather
    // than calling the file clean.
    static constexpr std::string_view uncheckedScanText = "Not checked (the file could not be read)";

    static constexpr std::string_view identityHeader = "Pseudonymous GitHub Noreply Identity";
    static constexpr std::string_view handlePlaceholder = "Pseudonymous Handle";
    static constexpr std::string_view userIDPlaceholder = "Numeric GitHub User ID (optional)";
    static constexpr std::string_view noreplyPrefix = "Noreply Email: ";
    static constexpr std::string_view saveIdentityTitle = "Save Pseudonymous Identity";
    static constexpr std::string_view savedIdentityText = "Saved pseudonymous GitHub identity.";
    static constexpr std::string_view loginTitle = "Open Isolated GitHub Login Tab";
    static constexpr std::string_view snippetHeader = "Per-Repo Identity Snippet (For Mac/Linux Checkout)";
    static constexpr std::string_view copySnippetTitle = "Copy Setup Snippet";
    static constexpr std::string_view copiedSnippetText = "Copied pseudonymous git setup snippet.";
    static constexpr std::string_view snippetNote =
        "Note: iOS sandboxing does not include /usr/bin/git, so local git clone & commit-leak auditing are "
        "available on the macOS build.";

    static constexpr std::string_view defaultRepoInput = "AmnestyTech/investigations";
    static constexpr std::string_view defaultSearchQuery = "post-quantum swift";
    static constexpr std::string_view defaultAPIPath = "repos/AmnestyTech/investigations";
    static constexpr std::string_view defaultBranch = "main";

    // `dismiss` closes the sheet.
    static std::shared_ptr<GitHubToolkitPresenter> create(Services services, std::function<void()> dismiss);

    // The app's request path: none while the kill switch would block a web navigation (the
    // requests then fail saying the network is blocked), else Tor's SOCKS5 proxy when `useTor`,
    // else the running tunnel's loopback proxy, else direct.
    static NetworkPathProvider networkPathFor(const std::shared_ptr<BrowserViewModel>& browser);

    // "REST API Console (", the REST host, ")".
    static std::string consoleHeader();

    GitHubToolkitPresenter(const GitHubToolkitPresenter&) = delete;
    GitHubToolkitPresenter& operator=(const GitHubToolkitPresenter&) = delete;

    Observable<GitHubToolkitState> state;

    // Once per presentation: the identity fields take the saved identity.
    void appear();

    void setSelectedTab(int tab);
    void setRepoInput(std::string text);
    void setSearchQuery(std::string text);
    void setAPIPath(std::string text);
    void setBranchInput(std::string text);
    void setPseudoHandle(std::string text);
    void setPseudoUserID(std::string text);
    // The token field: writes the view model's token.
    // The token as typed, copied into the view model's cleansed memory; no other copy is kept.
    void setToken(std::string_view token);
    const ObservableSecretText& token() const;

    void clearPAT();
    // Lookup.
    void fetchRepoOverview();
    void quickOpen(int index);
    void openIssue(std::int64_t number);
    // Search & API.
    void sealPAT();
    void searchRepos();
    void openSearchResult(const std::string& fullName);
    void runRawAPI();
    // Downloads.
    void downloadBranchZIP();
    void downloadAsset(std::size_t releaseIndex, std::size_t assetIndex);
    void performVerifiedDownload(std::string url, std::string suggestedName);
    void shareVerifiedDownload();
    void shareClosed();
    // Identity.
    void saveIdentity();
    void openLoginTab();
    void copySnippet();

    void done();

    // The four lines of a finished download: "Saved: ", "Size: ", "SHA-256: " and "Scan: ".
    static std::string downloadStatusText(const GitHubDownloadResult& result);

    // Only http and https addresses open; they open in a new selected tab and the sheet closes.
    bool openInBrowser(std::string_view address);

private:
    struct PassKey {};

public:
    GitHubToolkitPresenter(PassKey, Services services, std::function<void()> dismiss);

private:
    struct Request;
    Request makeRequest() const;
    bool startWorker(std::move_only_function<MainExecutor::Task()> work,
                     std::move_only_function<MainExecutor::Task(std::string)> failed);
    template<typename Call, typename Apply>
    void runRequest(Call call, Apply apply);
    void refresh();
    void setStatus(std::string text);
    void setField(std::string GitHubToolkitPresenter::*field, std::string text);
    void observeBrowser();

    Services m_services;
    std::function<void()> m_dismiss;
    bool m_appeared = false;

    int m_selectedTab = 0;
    std::string m_repoInput{defaultRepoInput};
    std::optional<GitHubRepoInfo> m_repoInfo;
    std::vector<GitHubIssueItem> m_issues;
    std::vector<GitHubReleaseItem> m_releases;
    std::string m_searchQuery{defaultSearchQuery};
    std::vector<GitHubRepoInfo> m_searchedRepos;
    std::string m_apiPath{defaultAPIPath};
    std::string m_apiOutput;
    std::string m_branchInput{defaultBranch};
    std::string m_downloadStatus;
    std::optional<std::filesystem::path> m_lastDownloadURL;
    std::string m_pseudoHandle;
    std::string m_pseudoUserID;
    std::optional<GitHubRateLimit> m_rateLimit;
    bool m_isBusy = false;
    std::optional<std::string> m_statusMessage;
    std::optional<std::filesystem::path> m_shareURL;

    std::vector<ObservationToken> m_browserObservations;
};

} // namespace sorvanite
