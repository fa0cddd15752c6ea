/*
 * Runs the spyware verifier screen: checks typed indicators, updates and imports threat feeds,
 * scans files, and shows, exports or hands on the resulting report. Actions that alter the screen
 * change private fields and then call refresh(), which builds the whole published state anew from
 * those fields and the engine. Feed updates, imports and picked-target scans run on workers that
 * hold the presenter weakly; each returns a task for the main executor, and the presenter's fields
 * are touched in that task, not on the worker. Reports pass through keepReport(), which stores the
 * raw report beside its display form.
 */
#include "presenters/SpywareVerifierPresenter.h"

#include "presenters/WorkerThread.h"

#include "base/TorProxy.h"
#include "base/UnicodeText.h"
#include "forensics/FileAndFolderScanner.h"
#include "forensics/LocalTriage.h"
#include "presenters/TLSInspectorPresenter.h"
#include "threat/ThreatFeedError.h"

#include <system_error>
#include <thread>
#include <utility>

namespace sorvanite {
namespace {

using Tint = SpywareVerifierState::Tint;

// The import error code of a file over the size limit.
constexpr int fileTooLargeCode = 2;

// The switch has no default, so a compiler that warns about unhandled cases can point at a
// severity added later.
Tint findingTint(FindingSeverity severity)
{
    switch (severity) {
    case FindingSeverity::critical:
        return Tint::red;
    case FindingSeverity::high:
        return Tint::orange;
    case FindingSeverity::medium:
        return Tint::yellow;
    case FindingSeverity::info:
        break;
    }
    return Tint::accent;
}

std::string bracketed(FindingSeverity severity, const std::string& text)
{
    return "[" + std::string(rawValue(severity)) + "] " + text;
}

} // namespace

// The first refresh() fills the state before the caller gets the presenter, so a view can bind to
// it without waiting for appear(). Shared ownership is required: the workers' weak pointers come
// from it.
std::shared_ptr<SpywareVerifierPresenter> SpywareVerifierPresenter::create(std::shared_ptr<BrowserViewModel> browser,
                                                                           FeedGate feedsBlocked,
                                                                           std::function<void()> dismiss,
                                                                           FeedDownloadOptions feedOptions)
{
    auto presenter = std::make_shared<SpywareVerifierPresenter>(PassKey{}, std::move(browser), std::move(feedsBlocked),
                                                                std::move(dismiss), std::move(feedOptions));
    presenter->refresh();
    return presenter;
}

SpywareVerifierPresenter::SpywareVerifierPresenter(PassKey, std::shared_ptr<BrowserViewModel> browser,
                                                   FeedGate feedsBlocked, std::function<void()> dismiss,
                                                   FeedDownloadOptions feedOptions)
    : m_browser(std::move(browser))
    , m_feedsBlocked(std::move(feedsBlocked))
    , m_dismiss(std::move(dismiss))
    , m_feedOptions(std::move(feedOptions))
{
}

SpywareVerifierPresenter::FeedGate SpywareVerifierPresenter::killSwitchGate(
    const std::shared_ptr<BrowserViewModel>& browser)
{
    // The same condition under which the engine refuses web navigations and the TLS inspector
    // refuses probes.
    return TLSInspectorPresenter::killSwitchGate(browser);
}

// Only the first call refreshes; the exchange sets the flag and returns its old value in one step.
void SpywareVerifierPresenter::appear()
{
    if (std::exchange(m_appeared, true))
        return;
    refresh();
}

// Reads the engine's counts, feed names and detections again. Matches from the last check are kept
// as they are, since checkIndicator() alone replaces them.
void SpywareVerifierPresenter::reloadEngine()
{
    refresh();
}

void SpywareVerifierPresenter::setIndicatorInput(std::string text)
{
    m_indicatorInput = std::move(text);
    refresh();
}

// The outcome goes to the status line that feed updates, imports and scans also write, replacing
// their last message. Setting it publishes the new matches too.
void SpywareVerifierPresenter::checkIndicator()
{
    // The engine trims the text itself.
    m_matches = m_browser->spywareEngine->checkIndicatorString(m_indicatorInput);
    if (m_matches.empty())
        setStatus(std::string(noMatchText));
    else
        setStatus("Matched " + std::to_string(m_matches.size()) + " indicator(s)/heuristic(s).");
}

// False means the work will not run and no finishing task will come, so the caller has to report
// the failure itself and leave its busy flag off.
bool SpywareVerifierPresenter::startWorker(std::move_only_function<MainExecutor::Task()> work)
{
    return startWorkerThread(m_browser->sharedMainExecutor(), std::move(work));
}

bool SpywareVerifierPresenter::feedTargetsAllowed(const std::vector<Url>& extraFeeds) const
{
    if (!m_feedsBlocked || !m_feedsBlocked())
        return true;
    // Loopback sources are exempt from the kill switch; any other source blocks the update.
    auto isLoopback = [](const std::optional<Url>& url) {
        // An address that does not parse or has no host is not taken for loopback, so it refuses
        // the update as well.
        auto host = url ? url->host() : std::nullopt;
        return host && TorProxy::isLoopbackHost(*host);
    };
    for (const auto& feed : SpywareIoCEngine::amnestyPublicFeeds(m_feedOptions.publicFeedBaseURL))
        if (!isLoopback(Url::parse(feed.url)))
            return false;
    for (const auto& url : extraFeeds)
        if (!isLoopback(url))
            return false;
    return true;
}

// Adds one host per feed, an empty string where an address has none, so no feed is left out of the
// decision: 3 public feeds and 2 extra ones give 5 entries.
NetworkPath SpywareVerifierPresenter::feedPath(const std::vector<Url>& extraFeeds, const AppSettings& settings) const
{
    bool viaTor = m_browser->torEnabled.get();
    std::vector<std::string> hosts;
    for (const auto& feed : SpywareIoCEngine::amnestyPublicFeeds(m_feedOptions.publicFeedBaseURL)) {
        auto url = Url::parse(feed.url);
        hosts.push_back(url ? url->host().value_or("") : "");
    }
    for (const auto& url : extraFeeds)
        hosts.push_back(url.host().value_or(""));
    // One path for the whole update: none when the kill switch blocks any of its hosts.
    return m_browser->outboundNetworkPath(hosts, viaTor, settings);
}

// One update runs at a time. The feed list and the network path are both worked out from a single
// settings snapshot, before the worker starts.
void SpywareVerifierPresenter::updateAmnestyFeeds()
{
    if (m_isUpdatingFeeds)
        return;
    auto settings = m_browser->currentSettings();
    std::vector<Url> extraFeeds;
    // Addresses that do not parse are left out without a message: of three stored texts with one
    // malformed, two are fetched.
    for (const auto& text : settings.customSTIXFeedURLs)
        if (auto url = Url::parse(text))
            extraFeeds.push_back(std::move(*url));
    if (!feedTargetsAllowed(extraFeeds)) {
        setStatus(std::string(feedsBlockedText));
        return;
    }
    // The path (the engine's: Tor's proxy when the Tor switch is on, else the tunnel's loopback
    // proxy while it runs) is taken when the update starts; a later change does not affect it.
    auto path = feedPath(extraFeeds, settings);
    // The path decides separately from the gate above: an update that the gate lets through still
    // stops here if the path allows no requests.
    if (!path.allowsRequests()) {
        setStatus(std::string(feedsBlockedText));
        return;
    }
    std::weak_ptr<SpywareVerifierPresenter> weakSelf = weak_from_this();
    // The worker gets the feeds, path and options by value, so it needs nothing from the presenter
    // while it runs, and the screen may close in the meantime.
    bool started = startWorker([weakSelf, engine = m_browser->spywareEngine, extraFeeds = std::move(extraFeeds),
                                path = std::move(path), options = m_feedOptions]() -> MainExecutor::Task {
        auto result = engine->fetchAmnestyPublicFeeds(extraFeeds, path, options);
        return [weakSelf, result = std::move(result)] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // Cleared before the status is set, because setStatus() publishes the state; the other
            // way round the screen would go on showing a running update.
            self->m_isUpdatingFeeds = false;
            self->setStatus(feedSummary(result.added, result.summaries));
        };
    });
    if (!started) {
        setStatus("Added +0 IoCs · " + std::string(noWorkerThreadText));
        return;
    }
    // Set only after a successful start. This relies on the finishing task running later on this
    // same thread; if it ran first, the flag would stay set and block further updates.
    m_isUpdatingFeeds = true;
    refresh();
}

// With 12 added and the summaries "A: 7" and "B: 5", the text is "Added +12 IoCs · A: 7 | B: 5".
// Without summaries it ends after the dot.
std::string SpywareVerifierPresenter::feedSummary(std::int64_t added, const std::vector<std::string>& summaries)
{
    std::string text = "Added +" + std::to_string(added) + " IoCs · ";
    for (std::size_t index = 0; index < summaries.size(); ++index) {
        if (index > 0)
            text += " | ";
        text += summaries[index];
    }
    return text;
}

// The flag stays up in the published state until handleImportIoC() receives the picker's answer.
void SpywareVerifierPresenter::requestImportPicker()
{
    m_showImportPicker = true;
    refresh();
}

// An error from the picker is shown as a cancelled import, an empty pick changes nothing but the
// picker flag, and of several files only the first is imported.
void SpywareVerifierPresenter::handleImportIoC(PickedFiles picked)
{
    m_showImportPicker = false;
    if (!picked) {
        setStatus(std::string(importCancelledPrefix) + picked.error());
        return;
    }
    // A pick that arrives during a running import is dropped. The refresh is still needed to
    // publish the lowered picker flag.
    if (picked->empty() || m_isImporting) {
        refresh();
        return;
    }
    std::filesystem::path path = picked->front();
    std::weak_ptr<SpywareVerifierPresenter> weakSelf = weak_from_this();
    bool started = startWorker([weakSelf, engine = m_browser->spywareEngine, path]() -> MainExecutor::Task {
        // Only a regular file is read, and never more than the limit.
        std::string status;
        // Failures are turned into status text here on the worker, so the finishing task is still
        // returned and can clear the importing flag.
        try {
            auto added = engine->importFeedFile(path, importMaximumBytes);
            status = "Imported +" + std::to_string(added) + " indicators from " + path.filename().string() + ".";
        } catch (const ThreatFeedError& error) {
            status = std::string(importFailedPrefix)
                + (error.code() == fileTooLargeCode ? std::string(fileTooLargeText) : std::string(error.what()));
        } catch (const std::exception& error) {
            status = std::string(importFailedPrefix) + error.what();
        }
        return [weakSelf, status = std::move(status)] {
            if (auto self = weakSelf.lock()) {
                self->m_isImporting = false;
                self->setStatus(status);
            }
        };
    });
    if (!started) {
        setStatus(std::string(importFailedPrefix) + std::string(noWorkerThreadText));
        return;
    }
    // Follows the same order as the feed update: raised after the start, lowered by the finishing
    // task.
    m_isImporting = true;
    refresh();
}

void SpywareVerifierPresenter::requestScanTargetPicker()
{
    m_showScanTargetPicker = true;
    refresh();
}

void SpywareVerifierPresenter::handleScanTarget(PickedFiles picked)
{
    m_showScanTargetPicker = false;
    if (!picked) {
        setStatus(std::string(scanCancelledPrefix) + picked.error());
        return;
    }
    // Publishes the lowered picker flag before anything else, since a scan that starts normally
    // sets no status and reports only at its end.
    refresh();
    if (picked->empty())
        return;
    // Each pick starts its own scan; the one that ends last leaves its report.
    std::weak_ptr<SpywareVerifierPresenter> weakSelf = weak_from_this();
    // A long scan must not keep the browser alive, so it holds the engine and reaches the browser
    // weakly when it is done.
    std::weak_ptr<BrowserViewModel> weakBrowser = m_browser;
    bool started = startWorker([weakSelf, weakBrowser, engine = m_browser->spywareEngine,
                                target = picked->front()]() -> MainExecutor::Task {
        auto report = FileAndFolderScanner(*engine).scanDirectoryOrFile(target);
        return [weakSelf, weakBrowser, report = std::move(report)] {
            // The screen first, if it is still shown; the browser keeps the report either way.
            if (auto self = weakSelf.lock()) {
                // showReport() is not used here because it also hands the report to the browser,
                // which the step below does even when the screen is gone.
                self->keepReport(report);
                self->refresh();
            }
            if (auto browser = weakBrowser.lock())
                browser->latestForensicReport.set(report);
        };
    });
    if (!started)
        setStatus(std::string(scanCancelledPrefix) + std::string(noWorkerThreadText));
}

// Runs to its end on the calling thread, unlike the scan of a picked target, so the report is
// already shown when this returns.
void SpywareVerifierPresenter::runLocalTriage()
{
    auto settings = m_browser->currentSettings();
    LocalTriage triage(*m_browser->spywareEngine,
                       LocalTriage::SystemAccess::standard(m_browser->temporaryFolder().path()));
    showReport(triage.runLocaliOSTriage(settings.torHost, settings.torPort, m_browser->ephemeralDownloadsDir));
}

// The screen's own state is published first, so whoever reacts to the browser's new report finds
// this presenter up to date.
void SpywareVerifierPresenter::showReport(const ForensicScanReport& report)
{
    keepReport(report);
    refresh();
    m_browser->latestForensicReport.set(report);
}

void SpywareVerifierPresenter::explainReport()
{
    if (!m_latestReport)
        return;
    // The sheet change below may end this presenter: everything it needs is copied first.
    auto browser = m_browser;
    auto report = *m_latestReport;
    browser->latestForensicReport.set(report);
    auto id = Uuid::tryRandom();
    if (!id) {
        // Without an id for the attachment the analyst is not opened.
        browser->showToast("Report not attached (" + std::string(Uuid::randomFailureText) + ")");
        return;
    }
    // The attachment is put in place before the sheet changes, so the assistant's sheet can find
    // it as soon as it opens.
    browser->pendingGeminiAttachment.set(
        GeminiContextAttachment(*id, std::string(explainKind), report.scanKind(), report.exportMarkdown()));
    browser->activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::geminiAI));
}

// Does nothing without a report. The share path is set only after the file was written, so a
// failed export leaves the earlier path as it was and explains itself in the status line.
void SpywareVerifierPresenter::exportReport(bool asJSON)
{
    if (!m_latestReport)
        return;
    std::string bytes;
    if (asJSON) {
        auto json = m_latestReport->exportJSON();
        if (!json) {
            setStatus(std::string(exportFailedPrefix) + json.error());
            return;
        }
        bytes = std::move(*json);
    } else {
        bytes = m_latestReport->exportMarkdown();
    }
    auto name = asJSON ? ForensicScanReport::jsonFileName : ForensicScanReport::markdownFileName;
    auto written = m_browser->temporaryFolder().writeFile(
        name, asBytes(bytes));
    if (!written) {
        setStatus(std::string(exportFailedPrefix) + written.error());
        return;
    }
    m_shareURL = *written;
    refresh();
}

// Drops only the path from the state; the exported file is not deleted here.
void SpywareVerifierPresenter::shareClosed()
{
    m_shareURL.reset();
    refresh();
}

// Empties the engine's log, so the detections tile returns to 0 and green. Matches and the report
// are not affected.
void SpywareVerifierPresenter::clearDetections()
{
    m_browser->spywareEngine->clearDetections();
    refresh();
}

void SpywareVerifierPresenter::done()
{
    // The sheet may end this presenter; the callback is copied so that it outlives the call.
    auto dismissSheet = m_dismiss;
    if (dismissSheet)
        dismissSheet();
}

// Publishes the whole state, so callers must update their flags before calling it.
void SpywareVerifierPresenter::setStatus(std::string text)
{
    // The line quotes outside bytes: file names, and the errors of files, feeds and the system.
    m_feedStatusMessage = UnicodeText::toValidUtf8(text);
    refresh();
}

// Turns a report into display texts. For the tint of the counts line, a critical finding outranks
// an unfinished scan: 2 critical findings give red either way, while none gives green for a
// finished scan and yellow for an unfinished one.
SpywareVerifierState::Report SpywareVerifierPresenter::reportSection(const ForensicScanReport& report)
{
    SpywareVerifierState::Report section;
    // With 120 items inspected and 3 left out, the header reads "Forensic Report · 120 Items
    // Inspected · 3 Not Inspected (Scan Did Not Finish)".
    section.header = "Forensic Report · " + std::to_string(report.itemsScanned()) + " Items Inspected";
    if (!report.isComplete())
        section.header += " · " + std::to_string(report.itemsNotInspected()) + " Not Inspected (Scan Did Not Finish)";
    section.countsLine = "Critical: " + std::to_string(report.criticalCount()) + " · High: "
        + std::to_string(report.highCount()) + " · Medium: " + std::to_string(report.mediumCount())
        + " · Info: " + std::to_string(report.infoCount());
    // A scan that did not finish is no clean result.
    section.countsTint = report.criticalCount() > 0 ? Tint::red : report.isComplete() ? Tint::green : Tint::yellow;
    // A row shows a bounded part of a finding's details, whatever the indicator's texts.
    section.findings.reserve(report.findings().size());
    for (const auto& finding : report.findings())
        section.findings.push_back({
            .id = finding.id(),
            .headline = bracketed(finding.severity(), finding.title()),
            .headlineTint = findingTint(finding.severity()),
            .pathOrTarget = finding.pathOrTarget(),
            .details = ForensicFinding::shownText(finding.details()),
        });
    section.disclaimer = report.disclaimer();
    return section;
}

// Both fields must change together: export and explanation read the raw report, while the screen
// shows the section. The section is built once and shared as const, so a refresh need not format
// the findings again.
void SpywareVerifierPresenter::keepReport(const ForensicScanReport& report)
{
    m_latestReport = report;
    m_reportSection = std::make_shared<const SpywareVerifierState::Report>(reportSection(report));
}

// Starts from an empty state, so a field not filled in here falls back to its default; a new state
// field needs its own line. The indicator count and detections are read once, which keeps the
// tiles, the hint and the log header in agreement.
void SpywareVerifierPresenter::refresh()
{
    const auto& engine = *m_browser->spywareEngine;
    auto indicatorCount = engine.indicatorCount();
    auto detections = engine.allDetections();

    SpywareVerifierState next;
    next.tiles = {{
        {std::string(loadedTileTitle), std::to_string(indicatorCount), Tint::accent},
        {std::string(feedsTileTitle), std::to_string(engine.loadedFeedNames().size()), Tint::blue},
        {std::string(detectionsTileTitle), std::to_string(detections.size()),
         detections.empty() ? Tint::green : Tint::red},
    }};
    next.showsCuratedNotice = !engine.hasOfficialFeedLoaded();

    next.indicatorInput = m_indicatorInput;
    // Text of nothing but whitespace counts as blank: it disables the button and hides the hint.
    bool blank = UnicodeText::trimmedView(m_indicatorInput).empty();
    next.checkButtonEnabled = !blank;
    for (const auto& match : m_matches)
        next.matches.push_back({
            .id = match.id(),
            .headline = bracketed(match.severity(), match.campaign()),
            .headlineTint = match.severity() == FindingSeverity::critical ? Tint::red : Tint::orange,
            .kindLine = std::string(rawValue(match.iocType())) + ": " + match.indicatorValue(),
            .details = match.details(),
        });
    // Shown while there is text but no match, which includes the time after a check that found
    // nothing.
    if (m_matches.empty() && !blank)
        next.checkHint = "Tap 'Check Indicator' to test against " + std::to_string(indicatorCount) + " IoCs.";

    next.isUpdatingFeeds = m_isUpdatingFeeds;
    next.isImporting = m_isImporting;
    next.feedStatusMessage = m_feedStatusMessage;

    next.report = m_reportSection;

    next.detectionsHeader = "Live Blocked Navigation & Download Log (" + std::to_string(detections.size()) + ")";
    for (const auto& event : detections)
        next.detections.push_back({
            .id = event.id(),
            .headline = event.action() + ": " + event.match().campaign(),
            .target = event.target(),
            .details = event.match().details(),
        });

    next.showImportIoCPicker = m_showImportPicker;
    next.showScanTargetPicker = m_showScanTargetPicker;
    next.shareURL = m_shareURL;
    // Set once, at the end, so observers do not see a half-filled state.
    state.set(std::move(next));
}

} // namespace sorvanite
