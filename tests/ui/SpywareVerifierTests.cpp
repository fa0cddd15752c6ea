/*
 * Tests the spyware verifier's presenter, and its GTK view in a real window, against a browser
 * model made anew for each test. Feed updates, imports and folder scans finish later than the call
 * that starts them, so the tests run the main loop with iterateUntil() until the state shows the
 * end. A loopback server plays the feed hosts, and a temporary folder holds the files to import
 * and scan. The presenter tests read the state directly, while the view tests click buttons and
 * read the shown texts, with the same browser model behind both.
 */
#include "MainLoop.h"
#include "SheetTestWindow.h"
#include "base/UnicodeText.h"
#include "engine/BrowserViewModel.h"
#include "presenters/SpywareVerifierPresenter.h"
#include "support/LoopbackHttpServer.h"
#include "support/TemporaryDirectory.h"
#include "support/TestPaths.h"
#include "views/SpywareVerifierView.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::SheetTestWindow;
using Tint = SpywareVerifierState::Tint;

namespace {

// The standard antivirus test payload; the built-in indicators hold its digest.
constexpr std::string_view eicarPayload = R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";

void writeFile(const std::filesystem::path& path, std::string_view text)
{
    // Makes missing parents too, so fixtureFolder() need not create its folder first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // Nothing is added to the text, not even a newline: the test payload is recognised by its
    // digest, which one more byte would change.
    out << text;
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

test::LoopbackHttpServer::Response answer(int status, std::string body)
{
    test::LoopbackHttpServer::Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

std::filesystem::path stixData(const char* name)
{
    return test::testDataDirectory() / "stix" / name;
}

struct SpywareVerifierFixture : ::testing::Test {
    // Members are initialized in the order they are declared, so the toolkit is up before the
    // browser model is made. The comma expression turns a call without a result into an
    // initializer.
    bool toolkitStarted = (test::initializeToolkit(), true);
    std::shared_ptr<BrowserViewModel> browser = BrowserViewModel::create();
    test::TemporaryDirectory scratch;
    // Tells the presenter whether the kill switch blocks traffic.
    bool blocked = false;
    int dismissals = 0;

    // The callbacks hold the fixture by pointer, so `blocked` is read afresh at each call and a
    // test can change it after making the presenter. `options` can point the public feeds at a
    // loopback server.
    std::shared_ptr<SpywareVerifierPresenter> makePresenter(FeedDownloadOptions options = {})
    {
        return SpywareVerifierPresenter::create(browser, [this] { return blocked; }, [this] { ++dismissals; },
                                                std::move(options));
    }

    // A small folder to scan: the test payload (critical), a double extension (high) and a
    // harmless note.
    std::filesystem::path fixtureFolder()
    {
        auto folder = scratch.path() / "evidence";
        writeFile(folder / "payload.bin", eicarPayload);
        writeFile(folder / "invoice.pdf.exe", "MZ");
        writeFile(folder / "notes.txt", "nothing to see here\n");
        return folder;
    }

    static bool hasStatus(const SpywareVerifierPresenter& presenter)
    {
        return presenter.state.get().feedStatusMessage.has_value();
    }
};

using SpywareVerifierPresenterTest = SpywareVerifierFixture;
using SpywareVerifierViewTest = SpywareVerifierFixture;

} // namespace

// The tiles are compared with the engine's own counts, not with fixed numbers, so the built-in
// indicators can grow without breaking this test.
TEST_F(SpywareVerifierPresenterTest, StartsFromTheEnginesCountsWithTheCuratedNotice)
{
    auto presenter = makePresenter();
    presenter->appear();
    const auto& state = presenter->state.get();
    const auto& engine = *browser->spywareEngine;
    EXPECT_EQ(state.tiles[0].title, "Loaded IoCs");
    EXPECT_EQ(state.tiles[0].value, std::to_string(engine.indicatorCount()));
    EXPECT_EQ(state.tiles[0].tint, Tint::accent);
    EXPECT_EQ(state.tiles[1].title, "Feeds");
    EXPECT_EQ(state.tiles[1].value, std::to_string(engine.loadedFeedNames().size()));
    EXPECT_EQ(state.tiles[1].tint, Tint::blue);
    EXPECT_EQ(state.tiles[2].title, "Detections");
    EXPECT_EQ(state.tiles[2].value, "0");
    EXPECT_EQ(state.tiles[2].tint, Tint::green);
    EXPECT_TRUE(state.showsCuratedNotice);
    EXPECT_FALSE(state.feedStatusMessage);
    EXPECT_FALSE(state.report);
    EXPECT_FALSE(state.checkButtonEnabled);
    EXPECT_EQ(state.detectionsHeader, "Live Blocked Navigation & Download Log (0)");
}

TEST_F(SpywareVerifierPresenterTest, ChecksTypedIndicators)
{
    auto presenter = makePresenter();
    // Nothing in this test adds indicators, so the count taken here holds for the hint further
    // down.
    auto count = std::to_string(browser->spywareEngine->indicatorCount());

    // Spaces only: no button, no hint; return still checks.
    presenter->setIndicatorInput("   ");
    EXPECT_FALSE(presenter->state.get().checkButtonEnabled);
    EXPECT_FALSE(presenter->state.get().checkHint);
    // The check is called although the button is disabled: the presenter does not refuse it, and
    // an input of spaces ends as an ordinary check without a match.
    presenter->checkIndicator();
    EXPECT_TRUE(presenter->state.get().matches.empty());
    EXPECT_EQ(presenter->state.get().feedStatusMessage, "No STIX 2.1 match found for input.");

    presenter->setIndicatorInput("harmless.example");
    EXPECT_TRUE(presenter->state.get().checkButtonEnabled);
    EXPECT_EQ(presenter->state.get().checkHint, "Tap 'Check Indicator' to test against " + count + " IoCs.");
    presenter->checkIndicator();
    EXPECT_EQ(presenter->state.get().feedStatusMessage, "No STIX 2.1 match found for input.");
    EXPECT_TRUE(presenter->state.get().checkHint) << "the hint stays after a check without matches";

    presenter->setIndicatorInput("xn--80ak6aa92e.example");
    presenter->checkIndicator();
    const auto& state = presenter->state.get();
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(state.matches.empty());
    EXPECT_EQ(state.feedStatusMessage,
              "Matched " + std::to_string(state.matches.size()) + " indicator(s)/heuristic(s).");
    EXPECT_FALSE(state.checkHint);
    // The check relies on the heuristic's row coming last, whatever stored indicators match before
    // it.
    const auto& homograph = state.matches.back();
    EXPECT_EQ(homograph.headline, "[Medium] Heuristic: IDN Homograph Risk");
    EXPECT_EQ(homograph.headlineTint, Tint::orange);
    EXPECT_EQ(homograph.kindLine, "heuristic: xn-- punycode");

    // A critical match is red and shows the stored indicator value.
    presenter->setIndicatorInput(" 275A021BBFB6489E54D471899F7DB9D1663FC695EC2FE2A2C4538AABF651FD0F ");
    presenter->checkIndicator();
    // Exactly one row: no heuristic fires on a bare digest.
    ASSERT_EQ(presenter->state.get().matches.size(), 1u);
    const auto& critical = presenter->state.get().matches.front();
    EXPECT_EQ(critical.headlineTint, Tint::red);
    EXPECT_EQ(critical.headline, "[Critical] EICAR-Standard-Test-File");
    EXPECT_EQ(critical.kindLine, "file-sha256: 275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f");
    EXPECT_EQ(critical.details, "Standard EICAR antivirus test payload SHA-256.");
}

TEST_F(SpywareVerifierPresenterTest, ImportsIndicatorFilesOnAWorker)
{
    auto presenter = makePresenter();
    auto empty = scratch.path() / "empty.txt";
    // A blank line and a comment are no indicators, so the import has to fail and name the file
    // instead of reporting +0.
    writeFile(empty, "\n# nothing\n");
    auto tooLarge = scratch.path() / "huge.stix2";
    {
        // Opening the stream creates the file, which resize_file() needs to exist. The inner block
        // closes it before the size changes.
        std::ofstream out(tooLarge, std::ios::binary);
    }
    // One byte over the limit is the smallest size that must be refused, and the test need not
    // write the content itself.
    std::filesystem::resize_file(tooLarge, SpywareVerifierPresenter::importMaximumBytes + 1);

    struct Case {
        SpywareVerifierPresenter::PickedFiles picked;
        std::string status;
    };
    // The order counts. The same list is imported twice: the first time it adds 3 indicators, the
    // second time 0, because the engine has them by then. An empty `status` marks the folder case,
    // whose text is checked by its start only.
    const Case cases[] = {
        {std::unexpected(std::string("The picker failed.")), "Import cancelled: The picker failed."},
        {std::vector<std::filesystem::path>{empty},
         "Import failed: No valid STIX 2.1 indicators or plaintext IoCs found in empty.txt."},
        {std::vector<std::filesystem::path>{tooLarge}, "Import failed: file too large"},
        {std::vector<std::filesystem::path>{scratch.path()}, ""},
        {std::vector<std::filesystem::path>{stixData("finfisher-domains.txt")},
         "Imported +3 indicators from finfisher-domains.txt."},
        {std::vector<std::filesystem::path>{stixData("finfisher-domains.txt")},
         "Imported +0 indicators from finfisher-domains.txt."},
    };
    for (const auto& each : cases) {
        presenter->requestImportPicker();
        EXPECT_TRUE(presenter->state.get().showImportIoCPicker);
        std::optional<std::string> before = presenter->state.get().feedStatusMessage;
        presenter->handleImportIoC(each.picked);
        // The picker flag falls within the call itself, before the main loop has run again,
        // whether the pick succeeded or not.
        EXPECT_FALSE(presenter->state.get().showImportIoCPicker);
        // A case that is refused without any work passes here at once, as the condition is then
        // true from the start.
        ASSERT_TRUE(iterateUntil([&] { return !presenter->state.get().isImporting; }));
        const auto& status = presenter->state.get().feedStatusMessage;
        ASSERT_TRUE(status);
        if (each.status.empty())
            EXPECT_TRUE(status->starts_with("Import failed: ")) << *status << " (a folder is not a regular file)";
        else
            EXPECT_EQ(*status, each.status);
    }
    EXPECT_FALSE(presenter->state.get().showsCuratedNotice) << "an imported list is an official feed";

    // An empty pick does nothing.
    auto status = presenter->state.get().feedStatusMessage;
    // An empty list is a pick of nothing, unlike the unexpected value above, which carries the
    // picker's error and is reported as a cancelled import.
    presenter->handleImportIoC(std::vector<std::filesystem::path>{});
    EXPECT_EQ(presenter->state.get().feedStatusMessage, status);
    EXPECT_FALSE(presenter->state.get().isImporting);
}

// One update mixes feeds that work, fail, are skipped and are dropped. A failing feed must not
// keep the others from loading, and each that is not dropped leaves its own part in the status
// line.
TEST_F(SpywareVerifierPresenterTest, UpdatesFeedsFromALoopbackServer)
{
    test::LoopbackHttpServer server;
    auto feeds = SpywareIoCEngine::amnestyPublicFeeds(server.baseURL());
    // The feeds are indexed from 0 to 2 below, so the test must stop if there are fewer.
    ASSERT_EQ(feeds.size(), 3u);
    auto pathOf = [&](const PublicFeed& feed) { return feed.url.substr(server.baseURL().size()); };
    server.route(pathOf(feeds[0]), answer(200, fileText(stixData("pegasus.stix2"))));
    server.route(pathOf(feeds[1]), answer(503, "busy"));
    server.route(pathOf(feeds[2]), answer(200, fileText(stixData("finfisher-domains.txt"))));
    server.route("/custom/predator.stix2", answer(200, fileText(stixData("cytrox.stix2"))));
    // Three entries for three outcomes: a text that is no URL, a URL whose scheme is not
    // supported, and one the server can answer.
    browser->settingsManager->update([&](AppSettings& settings) {
        settings.customSTIXFeedURLs = {"not a url", "ftp://127.0.0.1/feed.stix2",
                                       server.baseURL() + "/custom/predator.stix2"};
    });

    // The kill switch does not stop downloads from loopback addresses.
    blocked = true;
    FeedDownloadOptions options;
    options.publicFeedBaseURL = server.baseURL();
    auto presenter = makePresenter(options);
    presenter->updateAmnestyFeeds();
    // The flag is set before the call returns, which is what lets the second call below see that
    // an update is running.
    EXPECT_TRUE(presenter->state.get().isUpdatingFeeds);
    presenter->updateAmnestyFeeds(); // ignored while one runs
    ASSERT_TRUE(iterateUntil([&] { return !presenter->state.get().isUpdatingFeeds; }));
    const auto& status = presenter->state.get().feedStatusMessage;
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with("Added +")) << *status;
    EXPECT_NE(status->find(" IoCs · "), std::string::npos) << *status;
    EXPECT_NE(status->find(feeds[1].name + ": HTTP 503"), std::string::npos) << *status;
    EXPECT_NE(status->find("ftp://127.0.0.1/feed.stix2: skipped (unsupported scheme)"), std::string::npos) << *status;
    EXPECT_NE(status->find("Custom STIX (127.0.0.1): +"), std::string::npos) << *status;
    EXPECT_EQ(status->find("not a url"), std::string::npos) << "a text that is no URL is dropped silently";
    // The bars separate five parts: the three public feeds, the skipped ftp feed and the loaded
    // custom feed. The dropped text has no part, so there are 5 - 1 = 4 bars.
    EXPECT_EQ(std::count(status->begin(), status->end(), '|'), 4) << *status;
    // Three public feeds and one custom feed make 4 requests. A second update running beside the
    // first would have raised the number, and so would a retry after the 503.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_FALSE(presenter->state.get().showsCuratedNotice);
    // Asks the engine itself, since the status line alone would not prove that lookups find the
    // host.
    EXPECT_TRUE(browser->spywareEngine->checkDomainOrHost("weather4free.com"));
}

TEST_F(SpywareVerifierPresenterTest, WhileTheTunnelRunsFeedsComeThroughItsProxy)
{
    test::LoopbackHttpServer server;
    auto feeds = SpywareIoCEngine::amnestyPublicFeeds(server.baseURL());
    ASSERT_EQ(feeds.size(), 3u);
    // Only the first feed gets a route. The other two are still asked for, which is why 3 requests
    // are expected below although one feed is served.
    server.route(feeds[0].url.substr(server.baseURL().size()), answer(200, fileText(stixData("pegasus.stix2"))));
    auto started = browser->quantumVPNManager->startBuiltInLocalZaraderUzazir();
    ASSERT_TRUE(started);
    // Read once the tunnel has started, so that bytes sent while starting it cannot pass for the
    // feeds' traffic.
    auto before = browser->quantumVPNManager->liveTelemetry();
    FeedDownloadOptions options;
    options.publicFeedBaseURL = server.baseURL();
    auto presenter = makePresenter(options);
    presenter->updateAmnestyFeeds();
    ASSERT_TRUE(iterateUntil([&] { return !presenter->state.get().isUpdatingFeeds; }));
    const auto& status = presenter->state.get().feedStatusMessage;
    ASSERT_TRUE(status);
    EXPECT_NE(status->find(feeds[0].name + ": +"), std::string::npos) << *status;
    EXPECT_EQ(server.requests().size(), 3u);
    // The relay made the requests: the tunnel carried them.
    EXPECT_GT(browser->quantumVPNManager->liveTelemetry().bytesEncryptedTX, before.bytesEncryptedTX);
    browser->quantumVPNManager->stopBrowserTunnel();
}

// The kill switch is judged by the hosts of the whole update, public and custom feeds together.
// One blocked host refuses all of it, before any request is sent.
TEST_F(SpywareVerifierPresenterTest, TheKillSwitchBlocksFeedsFromOtherHosts)
{
    test::LoopbackHttpServer server;
    blocked = true;
    auto presenter = makePresenter(); // the public feeds' real host
    presenter->updateAmnestyFeeds();
    // No wait is needed: the refusal happens within the call and no update starts.
    EXPECT_FALSE(presenter->state.get().isUpdatingFeeds);
    EXPECT_EQ(presenter->state.get().feedStatusMessage, std::string(SpywareVerifierPresenter::feedsBlockedText));

    // A custom feed elsewhere blocks an update whose public feeds are local too.
    browser->settingsManager->update(
        [](AppSettings& settings) { settings.customSTIXFeedURLs = {"https://feeds.invalid/x.stix2"}; });
    // The public feeds now point at the loopback server, which the kill switch would let through,
    // so only the custom feed can cause the refusal. Its .invalid domain is reserved and never
    // resolves.
    FeedDownloadOptions options;
    options.publicFeedBaseURL = server.baseURL();
    auto local = makePresenter(options);
    local->updateAmnestyFeeds();
    EXPECT_EQ(local->state.get().feedStatusMessage, std::string(SpywareVerifierPresenter::feedsBlockedText));
    // The local feeds were not asked for either, so the hosts are checked before the first
    // download and not feed by feed.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SpywareVerifierPresenterTest, ScansAFolderOnAWorkerAndKeepsTheReport)
{
    auto presenter = makePresenter();
    presenter->requestScanTargetPicker();
    EXPECT_TRUE(presenter->state.get().showScanTargetPicker);
    presenter->handleScanTarget(std::unexpected(std::string("No access.")));
    EXPECT_FALSE(presenter->state.get().showScanTargetPicker);
    EXPECT_EQ(presenter->state.get().feedStatusMessage, "Scan cancelled: No access.");
    // An empty pick starts no scan and leaves the status of the failed pick standing, which the
    // check after the next call relies on.
    presenter->handleScanTarget(std::vector<std::filesystem::path>{});
    EXPECT_FALSE(presenter->state.get().report);

    presenter->handleScanTarget(std::vector<std::filesystem::path>{fixtureFolder()});
    EXPECT_EQ(presenter->state.get().feedStatusMessage, "Scan cancelled: No access.") << "no text while it runs";
    // The scan hands over its result while the main loop runs, so the report cannot appear without
    // this wait.
    ASSERT_TRUE(iterateUntil([&] { return presenter->state.get().report != nullptr; }));
    // The browser model keeps the full report, while the presenter's state holds only the texts
    // and tints made from it. The checks below compare the two.
    const auto& kept = browser->latestForensicReport.get();
    ASSERT_TRUE(kept);
    const auto& report = *presenter->state.get().report;
    EXPECT_EQ(report.header, "Forensic Report · " + std::to_string(kept->itemsScanned()) + " Items Inspected");
    EXPECT_EQ(report.countsLine, "Critical: " + std::to_string(kept->criticalCount()) + " · High: "
                                     + std::to_string(kept->highCount()) + " · Medium: "
                                     + std::to_string(kept->mediumCount()) + " · Info: "
                                     + std::to_string(kept->infoCount()));
    // A lower bound, as the payload file gives at least one critical finding and the test does not
    // depend on how many rules it meets.
    EXPECT_GE(kept->criticalCount(), 1);
    EXPECT_EQ(report.countsTint, Tint::red);
    ASSERT_EQ(report.findings.size(), kept->findings().size());
    // The findings are ordered by severity, so the critical one comes first although other files
    // in the folder have findings too.
    EXPECT_EQ(report.findings.front().headlineTint, Tint::red);
    EXPECT_TRUE(report.findings.front().headline.starts_with("[Critical] ")) << report.findings.front().headline;
    EXPECT_EQ(report.disclaimer, kept->disclaimer());
}

TEST_F(SpywareVerifierPresenterTest, AScanEndingAfterTheScreenClosedOnlyReachesTheBrowser)
{
    auto presenter = makePresenter();
    presenter->handleScanTarget(std::vector<std::filesystem::path>{fixtureFolder()});
    // Gives up the test's reference right after the start, before the main loop has run again. The
    // report must reach the browser without a presenter held by the test.
    presenter.reset();
    ASSERT_TRUE(iterateUntil([&] { return browser->latestForensicReport.get().has_value(); }));
    EXPECT_GE(browser->latestForensicReport.get()->criticalCount(), 1);

    // A new presentation starts without a report.
    auto reopened = makePresenter();
    // The browser still holds the finished report here, but a new presenter does not take it up.
    EXPECT_FALSE(reopened->state.get().report);
}

// Builds reports by hand and calls reportSection() on them, so each severity can be checked
// without files that would cause it.
TEST_F(SpywareVerifierPresenterTest, ReportRowsFollowTheirSeverity)
{
    auto finding = [](FindingSeverity severity, const char* title) {
        return ForensicFinding(Uuid::random(), "test", severity, title, "/tmp/x", "details", std::nullopt);
    };
    // The 7 is the number of inspected items that the header shows. The findings pass through
    // sortedBySeverity(), so callers may give them in any order.
    auto make = [&](std::vector<ForensicFinding> findings) {
        return ForensicScanReport(Uuid::random(), std::chrono::system_clock::now(), "Kind", "target", 1, {"feed"}, 7,
                                  ForensicScanReport::sortedBySeverity(std::move(findings)), "Disclaimer.");
    };
    auto mild = SpywareVerifierPresenter::reportSection(make({finding(FindingSeverity::info, "I"),
                                                              finding(FindingSeverity::medium, "M"),
                                                              finding(FindingSeverity::high, "H")}));
    EXPECT_EQ(mild.header, "Forensic Report · 7 Items Inspected");
    EXPECT_EQ(mild.countsLine, "Critical: 0 · High: 1 · Medium: 1 · Info: 1");
    // One high finding leaves the counts line green. It takes a critical finding, as in `grave`
    // below, to turn it red.
    EXPECT_EQ(mild.countsTint, Tint::green);
    ASSERT_EQ(mild.findings.size(), 3u);
    EXPECT_EQ(mild.findings[0].headline, "[High] H");
    EXPECT_EQ(mild.findings[0].headlineTint, Tint::orange);
    // Medium is yellow in a report, while a medium match of a typed indicator is orange.
    EXPECT_EQ(mild.findings[1].headlineTint, Tint::yellow);
    EXPECT_EQ(mild.findings[2].headlineTint, Tint::accent);
    EXPECT_EQ(mild.findings[2].pathOrTarget, "/tmp/x");
    auto grave = SpywareVerifierPresenter::reportSection(make({finding(FindingSeverity::critical, "C")}));
    EXPECT_EQ(grave.countsTint, Tint::red);
    EXPECT_EQ(grave.findings[0].headlineTint, Tint::red);
}

TEST_F(SpywareVerifierPresenterTest, ReportRowsShowABoundedPartOfLongTextsAndAnUnfinishedScan)
{
    // Each of the ten findings carries this text of 1,048,576 characters. Rows that copied it
    // whole would put over 10 million characters on the screen.
    SharedText description(std::string(1024 * 1024, 'D'));
    std::vector<ForensicFinding> findings;
    for (int i = 0; i < 10; ++i)
        findings.emplace_back(Uuid::random(), "test", FindingSeverity::high, "H", "/tmp/x", description, std::nullopt);
    // The last argument, 2, is the number of items the scan did not reach. It adds the second half
    // of the header and turns the counts line yellow.
    auto unfinished = ForensicScanReport(Uuid::random(), std::chrono::system_clock::now(), "Kind", "target", 1,
                                         {"feed"}, 7, std::move(findings), "Disclaimer.", 2);
    auto section = SpywareVerifierPresenter::reportSection(unfinished);
    EXPECT_EQ(section.header, "Forensic Report · 7 Items Inspected · 2 Not Inspected (Scan Did Not Finish)");
    EXPECT_EQ(section.countsTint, Tint::yellow) << "a scan that did not finish is no clean result";
    ASSERT_EQ(section.findings.size(), 10u);
    // Each row keeps the first `shownCharacters` characters and ends in an ellipsis, which tells
    // the reader that the text goes on.
    for (const auto& row : section.findings)
        EXPECT_EQ(row.details, std::string(ForensicFinding::shownCharacters, 'D') + "\u2026");
}

// A report's rows are made when the report arrives: typing in the indicator field, or anything
// else that changes the screen, shows the same rows without making them again.
TEST_F(SpywareVerifierPresenterTest, AReportsRowsAreMadeOncePerReport)
{
    auto presenter = makePresenter();
    // The triage runs within the call, so the report can be read on the next line without running
    // the main loop.
    presenter->runLocalTriage();
    // A copy of the pointer keeps the first rows alive. Their address therefore cannot be used
    // again for the second report, and comparing addresses proves that the rows are the same or
    // new.
    auto shown = presenter->state.get().report;
    ASSERT_TRUE(shown);
    for (const char* typed : {"w", "we", "weather4free.com"})
        presenter->setIndicatorInput(typed);
    // Rereads the engine's counts and detections, which must not rebuild the report's rows either.
    presenter->reloadEngine();
    EXPECT_EQ(presenter->state.get().report.get(), shown.get());

    presenter->runLocalTriage();
    ASSERT_TRUE(presenter->state.get().report);
    EXPECT_NE(presenter->state.get().report.get(), shown.get()) << "a new report has rows of its own";
}

TEST_F(SpywareVerifierPresenterTest, TriageExportsAndExplain)
{
    auto presenter = makePresenter();
    presenter->exportReport(false); // nothing to export yet
    EXPECT_FALSE(presenter->state.get().shareURL);

    presenter->runLocalTriage();
    ASSERT_TRUE(presenter->state.get().report);
    ASSERT_TRUE(browser->latestForensicReport.get());
    EXPECT_FALSE(presenter->state.get().feedStatusMessage) << "the triage sets no status";
    // A copy, so the exported files and the attachment are compared with the report as it was
    // before any of the calls below.
    const auto report = *browser->latestForensicReport.get();

    const auto& folder = browser->temporaryFolder().path();
    presenter->exportReport(false);
    ASSERT_EQ(presenter->state.get().shareURL, folder / "sorvanite-mvt-report.md");
    // Closing the share dialog clears the URL. Without this the check after the second export
    // could not tell a new URL from one left standing.
    presenter->shareClosed();
    EXPECT_FALSE(presenter->state.get().shareURL);
    presenter->exportReport(true);
    ASSERT_EQ(presenter->state.get().shareURL, folder / "sorvanite-mvt-report.json");
    presenter->shareClosed();
    EXPECT_EQ(fileText(folder / "sorvanite-mvt-report.md"), report.exportMarkdown());
    EXPECT_EQ(fileText(folder / "sorvanite-mvt-report.json"), *report.exportJSON());
    for (const char* name : {"sorvanite-mvt-report.md", "sorvanite-mvt-report.json"}) {
        // The report lists paths and findings from the user's files, so the exports must be
        // readable by their owner alone. The mask 0777 drops the file type bits from st_mode, and
        // 0600 leaves read and write for the owner.
        struct stat info{};
        ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }

    presenter->explainReport();
    const auto& attachment = browser->pendingGeminiAttachment.get();
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->kind(), "MVT Forensic Report");
    EXPECT_EQ(attachment->title(), report.scanKind());
    // Compared with an attachment made from the same Markdown and not with the Markdown itself, so
    // whatever the class does to its content happens on both sides. The other id and title do not
    // matter to the content.
    EXPECT_EQ(attachment->content(), GeminiContextAttachment(Uuid::random(), "MVT Forensic Report", "t",
                                                             report.exportMarkdown())
                                         .content());
    ASSERT_TRUE(browser->activeSheet.get());
    EXPECT_EQ(browser->activeSheet.get()->kind, ActiveSheet::Kind::geminiAI);
}

TEST_F(SpywareVerifierPresenterTest, ExplainWithoutAnIdForTheAttachmentStaysAndSaysSo)
{
    auto presenter = makePresenter();
    presenter->runLocalTriage();
    ASSERT_TRUE(presenter->state.get().report);
    {
        // Random ids fail for as long as this object lives. The block ends it before the checks,
        // so nothing after explainReport() is affected.
        Uuid::SimulatedRandomFailure failure;
        presenter->explainReport();
    }
    EXPECT_FALSE(browser->pendingGeminiAttachment.get());
    // No sheet at all is as good as a different one, so the pointer is tested before its kind is
    // read.
    EXPECT_FALSE(browser->activeSheet.get() && browser->activeSheet.get()->kind == ActiveSheet::Kind::geminiAI);
    EXPECT_EQ(browser->toastMessage.get(),
              std::optional<std::string>("Report not attached (The system random generator failed)"));
}

TEST_F(SpywareVerifierPresenterTest, ShowsAndClearsTheDetectionLog)
{
    auto presenter = makePresenter();
    auto matches = browser->spywareEngine->checkIndicatorString("xn--80ak6aa92e.example");
    ASSERT_FALSE(matches.empty());
    // Recorded in the engine directly, past the presenter. The reloadEngine() call that follows
    // brings the entry into the state.
    browser->spywareEngine->recordDetection("Blocked Navigation", "https://xn--80ak6aa92e.example/", matches.back());
    presenter->reloadEngine();
    const auto& state = presenter->state.get();
    EXPECT_EQ(state.detectionsHeader, "Live Blocked Navigation & Download Log (1)");
    ASSERT_EQ(state.detections.size(), 1u);
    EXPECT_EQ(state.detections[0].headline, "Blocked Navigation: Heuristic: IDN Homograph Risk");
    EXPECT_EQ(state.detections[0].target, "https://xn--80ak6aa92e.example/");
    EXPECT_EQ(state.tiles[2].value, "1");
    // The first detection turns the tile from green to red.
    EXPECT_EQ(state.tiles[2].tint, Tint::red);

    // Clearing updates the state by itself, with no reloadEngine() after it.
    presenter->clearDetections();
    EXPECT_EQ(presenter->state.get().detectionsHeader, "Live Blocked Navigation & Download Log (0)");
    EXPECT_TRUE(presenter->state.get().detections.empty());
    EXPECT_EQ(presenter->state.get().tiles[2].tint, Tint::green);
}

// Walks one view through a whole visit. The steps build on each other: the exports and the
// explanation need the report that the scan brings, and the view must still be in the window until
// the last of them.
TEST_F(SpywareVerifierViewTest, DrawsTheReportAndForwardsTheActions)
{
    int closes = 0;
    SheetTestWindow host;
    // A managed widget belongs to its parent, so `view` must not be used after host.removeSheet().
    auto* view = Gtk::make_managed<SpywareVerifierView>(browser, [] { return false; }, [&] { ++closes; });
    host.present(*view);
    EXPECT_EQ(view->tileValue(2).raw(), "0");
    EXPECT_TRUE(view->showsCuratedNotice());
    EXPECT_FALSE(view->showsReport());
    EXPECT_TRUE(view->showsEmptyDetections());
    EXPECT_FALSE(view->checkButton().get_sensitive());

    // Setting the text reaches the presenter through the field's change signal, just as typing
    // does, and that enables the button.
    view->indicatorField().set_text("xn--80ak6aa92e.example");
    EXPECT_TRUE(view->checkButton().get_sensitive());
    test::click(view->checkButton());
    EXPECT_GE(view->matchRowCount(), 1u);
    EXPECT_TRUE(view->statusText().raw().starts_with("Matched ")) << view->statusText().raw();

    // Goes through the presenter, as a file chooser would need somebody to pick the folder.
    view->presenter().handleScanTarget(std::vector<std::filesystem::path>{fixtureFolder()});
    ASSERT_TRUE(iterateUntil([&] { return view->showsReport(); }));
    EXPECT_TRUE(view->reportHeader().raw().starts_with("Forensic Report · ")) << view->reportHeader().raw();
    // At least two rows: the payload and the file with the double extension.
    EXPECT_GE(view->findingRowCount(), 2u);
    // The view scrolls to a new report over several frames. The picture waits for the end, so that
    // it shows the report and not a position on the way.
    ASSERT_TRUE(iterateUntil([&] { return !view->isScrollingToReport(); }));
    host.waitForFrame();
    EXPECT_FALSE(host.savePicture("ui-spyware-verifier-report.png").empty());

    // The scan button asks for a file or a folder first.
    test::click(view->scanButton());
    ASSERT_TRUE(view->scanKindDialog());
    EXPECT_TRUE(view->scanKindDialog()->isOpen());

    // Markdown export opens the share dialog.
    test::click(view->exportMarkdownButton());
    ASSERT_TRUE(view->shareDialog());
    EXPECT_TRUE(view->shareDialog()->dialog());
    // The answer closes the dialog and must also reach the presenter, which clears the shared
    // file's URL.
    view->shareDialog()->respond("close");
    EXPECT_FALSE(view->presenter().state.get().shareURL);

    test::click(view->triageButton());
    EXPECT_TRUE(view->showsReport());

    test::click(view->explainButton());
    ASSERT_TRUE(browser->activeSheet.get());
    EXPECT_EQ(browser->activeSheet.get()->kind, ActiveSheet::Kind::geminiAI);

    view->presenter().done();
    // The close callback may come later than done(), so the main loop runs until it has been
    // called once.
    ASSERT_TRUE(iterateUntil([&] { return closes == 1; }));
    host.removeSheet();
}

// Takes the view out at the worst moment, with dialogs open and a scan begun, to show that neither
// needs the view afterwards.
TEST_F(SpywareVerifierViewTest, TheAppsSheetGoesAwayWithItsDialogsUp)
{
    SheetTestWindow host;
    int closes = 0;
    // This constructor takes no kill switch callback, only the one for closing.
    auto* view = Gtk::make_managed<SpywareVerifierView>(browser, [&] { ++closes; });
    host.present(*view);
    EXPECT_EQ(view->detectionsHeader().raw(), "Live Blocked Navigation & Download Log (0)");

    // A scan started from the screen outlives it; its report still reaches the browser.
    view->presenter().handleScanTarget(std::vector<std::filesystem::path>{fixtureFolder()});
    test::click(view->scanButton());
    ASSERT_TRUE(view->scanKindDialog());
    // Opens the import picker on top of the scan question, so two dialogs are up when the sheet
    // goes.
    test::click(view->importButton());
    host.removeSheet();
    ASSERT_TRUE(iterateUntil([&] { return browser->latestForensicReport.get().has_value(); }));
    // The close callback is for the view asking to be closed. Being taken out by its host must not
    // call it, or the host would be told to close a sheet that is already gone.
    EXPECT_EQ(closes, 0);
}

// Outside bytes reach the status line as valid UTF-8: the parser's quote of a feed's raw byte, a
// file's name and a file's raw bytes. GTK would warn of an invalid text (and fail the test), and the
// line is checked as well.
TEST_F(SpywareVerifierViewTest, TheStatusLineShowsOutsideBytesAsValidText)
{
    test::LoopbackHttpServer server;
    auto feeds = SpywareIoCEngine::amnestyPublicFeeds(server.baseURL());
    ASSERT_EQ(feeds.size(), 3u);
    // The byte FF occurs nowhere in valid UTF-8, so parsing fails, and the parser's message quotes
    // the byte it last read. That quote is how a raw byte could get into the status line.
    server.route(feeds[0].url.substr(server.baseURL().size()),
                 answer(200, "{\"type\":\"bundle\",\"objects\":[{\"type\":\"indicator\",\"name\":\"\xFF\"}]}"));
    FeedDownloadOptions options;
    options.publicFeedBaseURL = server.baseURL();
    SheetTestWindow host;
    auto* view = Gtk::make_managed<SpywareVerifierView>(browser, [] { return false; }, [] {}, options);
    host.present(*view);

    view->presenter().updateAmnestyFeeds();
    ASSERT_TRUE(iterateUntil([&] { return !view->presenter().state.get().isUpdatingFeeds; }));
    // raw() gives the label's bytes as they are, which the UTF-8 check needs.
    std::string status = view->statusText().raw();
    EXPECT_NE(status.find(feeds[0].name + ": failed ("), std::string::npos) << status;
    EXPECT_NE(status.find("last read"), std::string::npos) << status;
    EXPECT_TRUE(UnicodeText::isValidUtf8(status)) << status;

    // A Linux file name may hold any byte but a slash and NUL. FF and FE are each invalid by
    // themselves, so two replacement characters are expected in the shown name.
    auto named = scratch.path() / "feed-\xFF\xFE.txt";
    writeFile(named, "weather4free.com\n");
    auto rawBytes = scratch.path() / "list.json";
    // C0 AF is an overlong form that UTF-8 forbids, here inside a file that otherwise has the
    // shape of a JSON list.
    writeFile(rawBytes, "[\"\xC0\xAF\"]");
    // Three ways for outside bytes to come in: the name of a file that imports well, the content
    // of a file that fails to parse, and the name of a file that does not exist, quoted in the
    // error.
    struct {
        std::filesystem::path file;
        std::string_view start;
        std::string_view named;
    } const cases[] = {
        {named, "Imported +", "feed-\uFFFD\uFFFD.txt."},
        {rawBytes, "Import failed: ", ""},
        {scratch.path() / "gone-\xFF.json", "Import failed: Cannot read ", "gone-\uFFFD.json"},
    };
    for (const auto& c : cases) {
        view->presenter().handleImportIoC(std::vector<std::filesystem::path>{c.file});
        ASSERT_TRUE(iterateUntil([&] { return !view->presenter().state.get().isImporting; }));
        status = view->statusText().raw();
        EXPECT_TRUE(status.starts_with(c.start)) << status;
        EXPECT_NE(status.find(c.named), std::string::npos) << status;
        EXPECT_TRUE(UnicodeText::isValidUtf8(status)) << status;
    }
    // Lets the last status be laid out before the picture, so the replacement characters are
    // really drawn.
    host.waitForFrame();
    EXPECT_FALSE(host.savePicture("ui-spyware-verifier-outside-bytes.png").empty());
    host.removeSheet();
}
