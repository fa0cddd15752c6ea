/*
 * Drives the toolkit sheet from private fields that refresh() turns into one whole
 * GitHubToolkitState. Setters change a field and refresh. Network actions copy their inputs on the
 * main thread, together with a Request from makeRequest(), and hand them to runRequest(), which
 * runs the blocking call on a worker and brings the reply back to the main thread, where fields
 * are replaced and published. Fields are therefore touched on the main thread only, and worker
 * code must use nothing but its captured copies. create() has to be the way in, because
 * runRequest() needs the presenter to be owned by a shared_ptr.
 */
#include "presenters/GitHubToolkitPresenter.h"
#include "presenters/WorkerThread.h"

#include "base/UnicodeText.h"
#include "base/Url.h"
#include "crypto/SecureBytes.h"
#include "engine/BrowserViewModel.h"
#include "github/GitHubAPIClient.h"
#include "github/GitHubHosts.h"
#include "github/GitHubRepoRef.h"
#include "github/GitHubToolkit.h"
#include "github/PseudonymousGitIdentity.h"
#include "presenters/DownloadsSheetFileSize.h"
#include "presenters/TLSInspectorPresenter.h"

#include <future>

namespace sorvanite {
namespace {


// The view borrows the characters of `text` and must not outlive them. makeRequest() uses it just
// long enough to build the SecureBytes token.
ByteView bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The first `count` lines of `text`.
std::string firstLines(const std::string& text, std::size_t count)
{
    // `end` is where the next line starts, one past the last newline found. For "a\nb\nc" and a
    // count of 2 it goes 0, 2, 4, and the cut at 3 gives "a\nb" without the closing newline.
    std::size_t end = 0;
    for (std::size_t line = 0; line < count; ++line) {
        end = text.find('\n', end);
        // Fewer newlines than `count` means that there is nothing to cut off.
        if (end == std::string::npos)
            return text;
        ++end;
    }
    return text.substr(0, end - 1);
}

// Starts `work` at once on its own thread when one can be had, else when its result is asked for.
template<typename Work>
auto concurrently(Work work)
{
    // With both policies given, the library may defer the work instead of failing when it cannot
    // start a thread. Deferred work then runs inside get(), on the thread that calls it.
    return std::async(std::launch::async | std::launch::deferred, std::move(work));
}

} // namespace

// What a request of the sheet carries to its worker: the token in cleansed memory, the network
// path and the settings as they were when it started.
struct GitHubToolkitPresenter::Request {
    // makeRequest() fills these by position, so the order of the fields matters.
    SecureBytes token;
    NetworkPath path;
    AppSettings settings;
};

GitHubToolkitPresenter::Services
GitHubToolkitPresenter::Services::fromBrowser(const std::shared_ptr<BrowserViewModel>& browser,
                                              std::shared_ptr<VaultPasteboard> pasteboard)
{
    // The initializers must follow the order in which Services declares its fields.
    return Services{
        .browser = browser,
        .mainExecutor = browser->sharedMainExecutor(),
        .networkPath = networkPathFor(browser),
        .pasteboard = std::move(pasteboard),
    };
}

GitHubToolkitPresenter::NetworkPathProvider
GitHubToolkitPresenter::networkPathFor(const std::shared_ptr<BrowserViewModel>& browser)
{
    // The engine decides; its requests go to the service's hosts, none of them loopback.
    return [weakBrowser = std::weak_ptr<BrowserViewModel>(browser)](bool useTor, const AppSettings& settings) {
        // Holding the browser weakly keeps the provider from extending its life. If the browser is
        // gone the answer is a blocked path, so a request fails rather than going out by a route
        // nobody decided.
        auto vm = weakBrowser.lock();
        return vm ? vm->outboundNetworkPath(GitHubHosts::api, useTor, settings) : NetworkPath::blocked();
    };
}

std::string GitHubToolkitPresenter::consoleHeader()
{
    return "REST API Console (" + std::string(GitHubHosts::api) + ")";
}

std::shared_ptr<GitHubToolkitPresenter> GitHubToolkitPresenter::create(Services services, std::function<void()> dismiss)
{
    // Observers are attached and the first state is published only once the object is complete and
    // owned. Until appear() runs, that state has empty identity fields.
    auto presenter = std::make_shared<GitHubToolkitPresenter>(PassKey{}, std::move(services), std::move(dismiss));
    presenter->observeBrowser();
    presenter->refresh();
    return presenter;
}

GitHubToolkitPresenter::GitHubToolkitPresenter(PassKey, Services services, std::function<void()> dismiss)
    : m_services(std::move(services)), m_dismiss(std::move(dismiss))
{
}

void GitHubToolkitPresenter::observeBrowser()
{
    // The banner, the seal button and the snippet follow the token and the Tor switch at once.
    auto& vm = *m_services.browser;
    // The callbacks hold a plain `this`, so the observation tokens are kept as members of the
    // presenter. They are declared last and are therefore destroyed before the fields that
    // refresh() reads.
    m_browserObservations.push_back(vm.ramGitHubPAT.observe([this] { refresh(); }));
    m_browserObservations.push_back(vm.torEnabled.observe([this](bool) { refresh(); }));
}

void GitHubToolkitPresenter::appear()
{
    // The exchange returns the old flag while setting it, so the first call goes on and later ones
    // stop here. Without it, a second appearance would overwrite identity text that was typed but
    // not yet saved.
    if (std::exchange(m_appeared, true))
        return;
    auto settings = m_services.browser->currentSettings();
    m_pseudoHandle = settings.pseudonymousGitHubHandle;
    m_pseudoUserID = settings.pseudonymousGitHubUserID;
    refresh();
}

void GitHubToolkitPresenter::setSelectedTab(int tab)
{
    m_selectedTab = tab;
    refresh();
}

// Takes a pointer to the member to write, so the text setters share one path: store the text, then
// republish. setRepoInput(), for instance, passes &GitHubToolkitPresenter::m_repoInput.
void GitHubToolkitPresenter::setField(std::string GitHubToolkitPresenter::*field, std::string text)
{
    this->*field = std::move(text);
    refresh();
}

void GitHubToolkitPresenter::setRepoInput(std::string text) { setField(&GitHubToolkitPresenter::m_repoInput, std::move(text)); }
void GitHubToolkitPresenter::setSearchQuery(std::string text) { setField(&GitHubToolkitPresenter::m_searchQuery, std::move(text)); }
void GitHubToolkitPresenter::setAPIPath(std::string text) { setField(&GitHubToolkitPresenter::m_apiPath, std::move(text)); }
void GitHubToolkitPresenter::setBranchInput(std::string text) { setField(&GitHubToolkitPresenter::m_branchInput, std::move(text)); }
void GitHubToolkitPresenter::setPseudoHandle(std::string text) { setField(&GitHubToolkitPresenter::m_pseudoHandle, std::move(text)); }
void GitHubToolkitPresenter::setPseudoUserID(std::string text) { setField(&GitHubToolkitPresenter::m_pseudoUserID, std::move(text)); }

// There is no refresh() here because the observation set up in observeBrowser() does it when the
// token changes.
void GitHubToolkitPresenter::setToken(std::string_view token)
{
    m_services.browser->ramGitHubPAT.set(token);
}

const ObservableSecretText& GitHubToolkitPresenter::token() const
{
    return m_services.browser->ramGitHubPAT;
}

// Publishes as well as storing, so a caller that changes other fields first and ends with this
// call gets them all out in the same state.
void GitHubToolkitPresenter::setStatus(std::string text)
{
    m_statusMessage = std::move(text);
    refresh();
}

void GitHubToolkitPresenter::clearPAT()
{
    m_services.browser->ramGitHubPAT.clear();
    setStatus(std::string(clearedPATText));
}

GitHubToolkitPresenter::Request GitHubToolkitPresenter::makeRequest() const
{
    const auto& vm = *m_services.browser;
    auto settings = vm.currentSettings();
    // The path is worked out before `settings` is moved into the Request on the next line; the
    // other way round it would read a moved-from object.
    auto path = m_services.networkPath(vm.torEnabled.get(), settings);
    // The token is copied at this moment, so clearing or retyping it later does not affect a
    // request already under way.
    return Request{SecureBytes(bytesOf(vm.ramGitHubPAT.get())), std::move(path), std::move(settings)};
}

bool GitHubToolkitPresenter::startWorker(std::move_only_function<MainExecutor::Task()> work,
                                         std::move_only_function<MainExecutor::Task(std::string)> failed)
{
    // The request blocks, so it gets a thread of its own; the main-thread task it hands back is
    // posted only while the engine's executor still exists (the thread must not keep it alive).
    return startWorkerThread(m_services.mainExecutor, std::move(work), std::move(failed));
}

// Marks the sheet busy and runs `call` (which returns a std::expected with a GitHubToolkitError)
// off the main thread. Back on the main thread, a sheet that still exists is idle again and
// `apply` gets the reply; a sheet that has closed is left alone. An exception out of `call`
// (std::bad_alloc from a huge reply among them) becomes the reply's error.
template<typename Call, typename Apply>
void GitHubToolkitPresenter::runRequest(Call call, Apply apply)
{
    using Reply = std::invoke_result_t<Call&>;
    // Published before the worker starts, so that the sheet shows the request as running.
    m_isBusy = true;
    refresh();
    std::weak_ptr<GitHubToolkitPresenter> weakSelf = weak_from_this();
    // Runs on the worker, but only wraps the reply in a task for the main thread. The worker holds
    // just a weak pointer and the lock is taken inside the task, so the worker can never be the
    // one to drop the last reference to the presenter.
    auto deliver = [weakSelf, apply](Reply reply) -> MainExecutor::Task {
        return [weakSelf, reply = std::move(reply), apply]() mutable {
            if (auto self = weakSelf.lock()) {
                // Cleared before `apply` and not published here. Each `apply` must therefore end
                // in refresh() or setStatus() on every branch, or the sheet would go on showing
                // itself as busy.
                self->m_isBusy = false;
                apply(*self, std::move(reply));
            }
        };
    };
    // `call` runs first, on the worker, and its result is then packed by `deliver`. The lambda is
    // mutable because the call is invoked as a non-const object.
    auto work = [call = std::move(call), deliver]() mutable { return deliver(call()); };
    // Turning the exception text into an ordinary error reply lets `apply` treat it like any other
    // failed request.
    auto failed = [deliver](std::string description) {
        return deliver(Reply(std::unexpected(GitHubToolkitError::transport(std::move(description)))));
    };
    // When no worker starts, no task will come back, so the busy flag is cleared and the error
    // applied right here, before runRequest() returns.
    if (!startWorker(std::move(work), std::move(failed))) {
        m_isBusy = false;
        apply(*this, Reply(std::unexpected(GitHubToolkitError::transport(std::string(noWorkerThreadText)))));
    }
}

// The reference is parsed on the main thread first, so a malformed one is reported without any
// request being sent.
void GitHubToolkitPresenter::fetchRepoOverview()
{
    auto ref = GitHubRepoRef::parse(m_repoInput);
    if (!ref) {
        setStatus(GitHubToolkitError::invalidRepositoryReference().description());
        return;
    }
    struct Overview {
        GitHubReply<GitHubRepoInfo> repository;
        std::vector<GitHubIssueItem> issues;
        std::vector<GitHubReleaseItem> releases;
    };
    // `ref` is captured by value, so editing the repository field during the load does not change
    // what is being loaded.
    auto load = [ref = *ref, request = makeRequest()]() -> std::expected<Overview, GitHubToolkitError> {
        // The three calls run at once; their replies are taken in the order repository, issues,
        // releases, and the first failure in that order is the one reported.
        auto token = request.token.view();
        // Both helper calls borrow `ref`, `token` and `request` from this closure. That holds even
        // if fetchRepository() throws: the future of a std::async task that is running waits for
        // it when destroyed, and the futures are declared after `token`, so they go first.
        auto issuesCall = concurrently([&] { return GitHubAPIClient::fetchIssuesAndPRs(ref, token, request.path); });
        auto releasesCall = concurrently([&] { return GitHubAPIClient::fetchReleases(ref, token, request.path); });
        auto repository = GitHubAPIClient::fetchRepository(ref, token, request.path);
        // Both results are collected before any error is looked at, so neither call is still
        // running when the function returns. A deferred call does its work here.
        auto issues = issuesCall.get();
        auto releases = releasesCall.get();
        if (!repository)
            return std::unexpected(repository.error());
        if (!issues)
            return std::unexpected(issues.error());
        if (!releases)
            return std::unexpected(releases.error());
        // The rate limits of the issues and releases replies are dropped; the one from the
        // repository reply feeds the quota line.
        return Overview{std::move(*repository), std::move(issues->value), std::move(releases->value)};
    };
    runRequest(std::move(load), [](GitHubToolkitPresenter& self, std::expected<Overview, GitHubToolkitError> reply) {
        if (!reply) {
            self.setStatus(reply.error().description());
            return;
        }
        // The earlier results are replaced only as a whole.
        self.m_repoInfo = std::move(reply->repository.value);
        // Replaces whatever was in the branch field, so the Downloads tab starts from this
        // repository's default branch.
        self.m_branchInput = self.m_repoInfo->default_branch;
        self.m_issues = std::move(reply->issues);
        self.m_releases = std::move(reply->releases);
        self.m_rateLimit = reply->repository.rateLimit;
        self.setStatus("Loaded " + self.m_repoInfo->full_name + ".");
    });
}

bool GitHubToolkitPresenter::openInBrowser(std::string_view address)
{
    // A reply's address never reaches the browser's own schemes or any other scheme.
    auto url = Url::parse(address);
    if (!url || !url->scheme())
        return false;
    // Schemes are case-insensitive, so "HTTPS" has to pass the comparison below.
    auto scheme = UnicodeText::lowercased(*url->scheme());
    if (scheme != "http" && scheme != "https")
        return false;
    m_services.browser->openNewTab(*url, true);
    // Closing the sheet may destroy this presenter, so no member may be used from here on, and
    // callers must not touch the presenter after a true result. On false the sheet stays open.
    done();
    return true;
}

void GitHubToolkitPresenter::quickOpen(int index)
{
    auto ref = GitHubRepoRef::parse(m_repoInput);
    // An index outside 0 to 4 or an unreadable reference is ignored without a message.
    if (!ref || index < 0 || index > 4)
        return;
    // The order must match quickOpenTitles: index 2, for example, is "Pulls" and opens
    // webPullsURL().
    const std::string addresses[5] = {ref->webCodeURL(), ref->webIssuesURL(), ref->webPullsURL(),
                                      ref->webDiscussionsURL(), ref->webReleasesURL()};
    openInBrowser(addresses[index]);
}

void GitHubToolkitPresenter::openIssue(std::int64_t number)
{
    for (const auto& issue : m_issues)
        if (issue.number == number) {
            openInBrowser(issue.html_url);
            // The loop must stop here: a successful open may have destroyed the presenter, and
            // m_issues with it.
            return;
        }
}

void GitHubToolkitPresenter::sealPAT()
{
    const auto& vault = m_services.browser->vault.get();
    // The vault gets the token text under a fixed label. The token stays loaded afterwards,
    // whether or not the note was added.
    auto note = vault->addNote(std::string(sealedNoteLabel), m_services.browser->ramGitHubPAT.get());
    if (note)
        setStatus(std::string(sealedPATText));
    else
        setStatus(std::string(vaultErrorPrefix) + note.error().description());
}

void GitHubToolkitPresenter::searchRepos()
{
    // The query is copied with the request, so typing on during the search does not alter it.
    auto search = [query = m_searchQuery, request = makeRequest()] {
        return GitHubAPIClient::searchRepositories(query, request.token.view(), request.path);
    };
    runRequest(std::move(search), [](GitHubToolkitPresenter& self, auto reply) {
        if (!reply) {
            self.setStatus(reply.error().description());
            return;
        }
        // Reached only on success; a failed search leaves the earlier rows and quota in place.
        self.m_searchedRepos = std::move(reply->value);
        self.m_rateLimit = reply->rateLimit;
        self.refresh();
    });
}

void GitHubToolkitPresenter::openSearchResult(const std::string& fullName)
{
    // `fullName` may refer to a row of the published state, which refresh() replaces. It is copied
    // here and not read again; fetchRepoOverview() works from m_repoInput.
    m_repoInput = fullName;
    m_selectedTab = 0;
    refresh();
    fetchRepoOverview();
}

void GitHubToolkitPresenter::runRawAPI()
{
    auto query = [path = m_apiPath, request = makeRequest()] {
        return GitHubAPIClient::queryPublicEndpoint(path, request.token.view(), request.path);
    };
    runRequest(std::move(query), [](GitHubToolkitPresenter& self, auto reply) {
        if (!reply) {
            self.setStatus(reply.error().description());
            return;
        }
        // The whole reply is kept, while refresh() shows its first 18 lines. The status line and
        // the blank line take two of them, which leaves 16 for the JSON.
        self.m_apiOutput = "HTTP " + std::to_string(reply->statusCode) + "\n\n" + reply->prettyJSON;
        self.m_rateLimit = reply->rateLimit;
        self.refresh();
    });
}

void GitHubToolkitPresenter::downloadBranchZIP()
{
    auto ref = GitHubRepoRef::parse(m_repoInput);
    if (!ref) {
        setStatus(GitHubToolkitError::invalidRepositoryReference().description());
        return;
    }
    // A blank field, or one with only white space, asks for "HEAD". With a repository "tool",
    // branch "main" suggests the name "tool-main.zip" and a blank field "tool-HEAD.zip".
    std::string branch = UnicodeText::trimmedView(m_branchInput).empty() ? std::string("HEAD") : m_branchInput;
    performVerifiedDownload(ref->zipArchiveURL(branch), ref->repo() + "-" + branch + ".zip");
}

void GitHubToolkitPresenter::downloadAsset(std::size_t releaseIndex, std::size_t assetIndex)
{
    // The row that was tapped may come from an older list than the one now loaded, so both indexes
    // are checked. The release is checked first because the second test indexes with it.
    if (releaseIndex >= m_releases.size() || assetIndex >= m_releases[releaseIndex].assets.size())
        return;
    const auto& asset = m_releases[releaseIndex].assets[assetIndex];
    if (!Url::parse(asset.browser_download_url))
        return;
    // `asset` refers into m_releases, but the address and name are taken by value, so the worker
    // has its own copies if a later lookup replaces the list.
    performVerifiedDownload(asset.browser_download_url, asset.name);
}

void GitHubToolkitPresenter::performVerifiedDownload(std::string url, std::string suggestedName)
{
    const auto& vm = *m_services.browser;
    // The folder and the engine pointer are taken from the view model now, so the worker never
    // reads the view model itself.
    auto download = [url = std::move(url), name = std::move(suggestedName), folder = vm.ephemeralDownloadsDir,
                     engine = vm.spywareEngine, request = makeRequest()] {
        return GitHubToolkit::downloadArchiveOrAsset(url, name, folder, request.token.view(), request.path, *engine);
    };
    runRequest(std::move(download), [](GitHubToolkitPresenter& self, auto result) {
        if (!result) {
            // Failures go to the Downloads result block and not to the shared status line.
            // m_lastDownloadURL keeps the file of the last successful download.
            self.m_downloadStatus = std::string(downloadFailedPrefix) + result.error().description();
        } else {
            self.m_lastDownloadURL = result->savedPath;
            self.m_downloadStatus = downloadStatusText(*result);
        }
        self.refresh();
    });
}

std::string GitHubToolkitPresenter::downloadStatusText(const GitHubDownloadResult& result)
{
    // The indicator check reads the same file as the digest: without a digest it did not run.
    std::string scan = result.spywareMatch        ? std::string(matchedScanPrefix) + result.spywareMatch->campaign()
                       : result.sha256 == "unavailable" ? std::string(uncheckedScanText)
                                                        : std::string(cleanScanText);
    return "Saved: " + result.savedPath.filename().string() + "\nSize: " + std::to_string(result.byteCount) +
           " bytes\nSHA-256: " + result.sha256 + "\nScan: " + scan;
}

void GitHubToolkitPresenter::shareVerifiedDownload()
{
    // The error_code overload does not throw; a path that cannot be examined counts as missing.
    // The check is repeated here because the file may have gone since the button was shown.
    std::error_code error;
    if (!m_lastDownloadURL || !std::filesystem::exists(*m_lastDownloadURL, error))
        return;
    m_shareURL = m_lastDownloadURL;
    refresh();
}

void GitHubToolkitPresenter::shareClosed()
{
    // Without this reset, each later state would go on carrying the shared path.
    m_shareURL.reset();
    refresh();
}

void GitHubToolkitPresenter::saveIdentity()
{
    auto handle = UnicodeText::trimmed(m_pseudoHandle);
    auto userID = UnicodeText::trimmed(m_pseudoUserID);
    // The edit borrows the two trimmed locals, so it has to run before update() returns. The
    // fields on the sheet keep their text as typed.
    m_services.browser->settingsManager->update([&](AppSettings& settings) {
        settings.pseudonymousGitHubHandle = handle;
        settings.pseudonymousGitHubUserID = userID;
    });
    setStatus(std::string(savedIdentityText));
}

void GitHubToolkitPresenter::openLoginTab()
{
    openInBrowser("https://" + std::string(GitHubHosts::web) + "/login");
}

void GitHubToolkitPresenter::copySnippet()
{
    // Copies from the published state, so the clipboard gets exactly the snippet shown, including
    // identity text that has not been saved.
    m_services.pasteboard->setString(state.get().setupSnippet);
    setStatus(std::string(copiedSnippetText));
}

void GitHubToolkitPresenter::done()
{
    // The sheet may end this presenter; the callback is copied so that it outlives the call.
    auto dismissSheet = m_dismiss;
    dismissSheet();
}

// Builds the complete screen from the fields, the token and the settings, then publishes it with a
// single set(). It starts from an empty state each time, so optional parts such as the metadata
// block or the noreply line vanish when their condition no longer holds.
void GitHubToolkitPresenter::refresh()
{
    const auto& vm = *m_services.browser;
    // A view into the secret's own storage, used here only to see whether a token is loaded; its
    // text never enters the state.
    std::string_view token = vm.ramGitHubPAT.get();
    GitHubToolkitState screen;
    screen.selectedTab = m_selectedTab;
    // Until a reply has brought real figures, the text depends on whether a token is loaded. After
    // that it describes the last stored reply, as in "Quota: 57/60 · Public IP", even if the token
    // has changed since.
    if (!m_rateLimit)
        screen.quotaText = std::string(token.empty() ? anonymousQuotaText : tokenQuotaText);
    else
        screen.quotaText = "Quota: " + std::to_string(m_rateLimit->remaining) + "/" +
                           std::to_string(m_rateLimit->limit) + " · " +
                           (m_rateLimit->isAuthenticated ? "RAM PAT" : "Public IP");
    screen.showsClearPAT = !token.empty();
    screen.isBusy = m_isBusy;
    screen.statusMessage = m_statusMessage;

    screen.repoInput = m_repoInput;
    // Parsed anew at each refresh, so the quick-open buttons follow the text as it is typed.
    screen.showsQuickOpen = GitHubRepoRef::parse(m_repoInput).has_value();
    if (m_repoInfo) {
        screen.metadataHeader = "Metadata · " + m_repoInfo->full_name;
        screen.metadataDescription = m_repoInfo->description;
        screen.metadataLine = "★ " + std::to_string(m_repoInfo->stargazers_count) + " · Forks " +
                              std::to_string(m_repoInfo->forks_count) + " · Open Issues " +
                              std::to_string(m_repoInfo->open_issues_count) + " · Branch: " +
                              m_repoInfo->default_branch;
    }
    screen.issuesHeader = "Open Issues & PRs (" + std::to_string(m_issues.size()) + ")";
    // Issues and pull requests share one list and are told apart by their tag: number 12 titled
    // "Typo" becomes "#12 [PR] Typo" or "#12 [Issue] Typo".
    for (const auto& issue : m_issues)
        screen.issueRows.push_back({
            .number = issue.number,
            .titleLine = "#" + std::to_string(issue.number) + " " + (issue.isPullRequest() ? "[PR]" : "[Issue]") +
                         " " + issue.title,
            .authorLine = issue.user ? std::optional<std::string>("by @" + issue.user->login) : std::nullopt,
        });

    screen.showsSealPAT = !token.empty();
    screen.searchQuery = m_searchQuery;
    for (const auto& repo : m_searchedRepos)
        screen.searchRows.push_back({
            .fullName = repo.full_name,
            .titleLine = repo.full_name + " (★ " + std::to_string(repo.stargazers_count) + ")",
            .description = repo.description,
        });
    screen.apiPath = m_apiPath;
    screen.apiOutputShown = firstLines(m_apiOutput, apiOutputShownLines);

    screen.branchInput = m_branchInput;
    // Blocks and assets are added in the order of m_releases, so a row's position on screen is the
    // index that downloadAsset() expects.
    for (const auto& release : m_releases) {
        GitHubToolkitState::ReleaseBlock block{.titleLine = release.tag_name + " " + release.name.value_or(""), .assets = {}};
        for (const auto& asset : release.assets)
            block.assets.push_back({.name = asset.name, .sizeText = downloadsFileSizeText(asset.size)});
        screen.releaseBlocks.push_back(std::move(block));
    }
    screen.downloadStatus = m_downloadStatus;
    std::error_code error;
    // Looks at the disk on every refresh, so the share button goes once the file has been removed.
    // The path is tested first because an empty optional must not be dereferenced.
    screen.showsShareDownload = m_lastDownloadURL && std::filesystem::exists(*m_lastDownloadURL, error);

    screen.pseudoHandle = m_pseudoHandle;
    screen.pseudoUserID = m_pseudoUserID;
    // Made from the fields and not from the saved settings, so the noreply line and the snippet
    // preview an identity before it is saved.
    PseudonymousGitIdentity identity(m_pseudoHandle, m_pseudoUserID);
    if (identity.isConfigured())
        screen.noreplyLine = std::string(noreplyPrefix) + identity.noreplyEmail();
    auto settings = vm.currentSettings();
    screen.setupSnippet =
        GitHubToolkit::generatePseudonymousSetupSnippet(identity, vm.torEnabled.get(), settings.torHost, settings.torPort);

    screen.shareURL = m_shareURL;
    state.set(std::move(screen));
}

} // namespace sorvanite
