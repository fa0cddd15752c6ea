#pragma once

#include "base/NetworkPath.h"
#include "base/Observable.h"
#include "engine/BrowserViewModel.h"
#include "presenters/SpywareVerifierState.h"
#include "threat/FeedDownloadOptions.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The spyware verifier screen: the indicator engine's counts, a check of one typed indicator,
// the public and custom feed downloads, indicator-file imports, file, folder and backup scans,
// the local triage, the latest report with its explain hand-off and exports, and the browser's
// detection log.
//
// Made through create() so that work on a worker thread (a feed update, an import, a scan) can
// hold the screen weakly: a result that arrives after the screen has gone writes nothing into
// it. Its effects in the engine stay, and a scan's report still becomes the browser's
// latestForensicReport.
class SpywareVerifierPresenter final : public std::enable_shared_from_this<SpywareVerifierPresenter> {
public:
    // True while the kill switch would block a web navigation: feed downloads from hosts other
    // than loopback are then refused.
    using FeedGate = std::function<bool()>;
    // A picker's answer: the picked files (possibly none), or the picker's error.
    using PickedFiles = std::expected<std::vector<std::filesystem::path>, std::string>;

    static constexpr std::string_view title = "Spyware & MVT Verifier";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view summaryHeader = "STIX 2.1 Engine Telemetry";
    static constexpr std::string_view checkHeader = "Verify Link, Domain, IP, Hash, Email or Process";
    static constexpr std::string_view actionsHeader = "MVT Feeds & Device / File Triage";
    static constexpr std::string_view loadedTileTitle = "Loaded IoCs";
    static constexpr std::string_view feedsTileTitle = "Feeds";
    static constexpr std::string_view detectionsTileTitle = "Detections";
    static constexpr std::string_view curatedNoticeText =
        "Curated sample only. Tap 'Update AmnestyTech Feeds' below for full Pegasus/Predator coverage.";
    static constexpr std::string_view indicatorPlaceholder = "https://… or domain or SHA-256";
    static constexpr std::string_view checkTitle = "Check Indicator Against STIX 2.1";
    static constexpr std::string_view noMatchText = "No STIX 2.1 match found for input.";
    static constexpr std::string_view feedButtonTitle = "Update AmnestyTech Feeds (GitHub)";
    static constexpr std::string_view importTitle = "Import .stix2 or Plaintext IoC List…";
    static constexpr std::string_view scanTitle = "Scan Backup, shutdown.log, .ips or DB…";
    static constexpr std::string_view scanFileTitle = "Scan File…";
    static constexpr std::string_view scanFolderTitle = "Scan Folder / Backup…";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view sysdiagnoseTip =
        "iPhone Sysdiagnose Tip: Settings > Privacy & Security > Analytics & Improvements > Analytics Data (or "
        "trigger sysdiagnose), save `shutdown.log` or `.ips` crash logs to Files, then pick them above.";
    static constexpr std::string_view triageTitle = "Run Local iOS Sandbox Triage";
    static constexpr std::string_view explainTitle = "Explain Report with Gemini AI";
    static constexpr std::string_view exportMarkdownTitle = "Export Report (Markdown)";
    static constexpr std::string_view exportJSONTitle = "Export Report (JSON)";
    static constexpr std::string_view clearDetectionsTitle = "Clear Detection Log";
    static constexpr std::string_view emptyDetectionsText =
        "No spyware navigation or download blocks recorded this session.";
    static constexpr std::string_view importCancelledPrefix = "Import cancelled: ";
    static constexpr std::string_view importFailedPrefix = "Import failed: ";
    static constexpr std::string_view scanCancelledPrefix = "Scan cancelled: ";
    static constexpr std::string_view exportFailedPrefix = "Export failed: ";
    static constexpr std::string_view explainKind = "MVT Forensic Report";
    static constexpr std::string_view fileTooLargeText = "file too large";
    static constexpr std::string_view feedsBlockedText =
        "Feed update blocked: the kill switch stops traffic while the tunnel is not protecting it";

    // The largest indicator file an import reads.
    static constexpr std::size_t importMaximumBytes = 32 * 1024 * 1024;

    // `feedsBlocked` may be empty (never blocked); `dismiss` closes the sheet. `feedOptions`
    // choose where the public feeds come from (tests point them at a loopback server).
    static std::shared_ptr<SpywareVerifierPresenter> create(std::shared_ptr<BrowserViewModel> browser,
                                                            FeedGate feedsBlocked, std::function<void()> dismiss,
                                                            FeedDownloadOptions feedOptions = {});

    // The app's gate: the engine's kill-switch condition for web navigations.
    static FeedGate killSwitchGate(const std::shared_ptr<BrowserViewModel>& browser);

    SpywareVerifierPresenter(const SpywareVerifierPresenter&) = delete;
    SpywareVerifierPresenter& operator=(const SpywareVerifierPresenter&) = delete;

    Observable<SpywareVerifierState> state;

    // Once per presentation: reads the engine's counts and log.
    void appear();
    // Reads the engine's counts and detection log again (the engine announces no changes).
    void reloadEngine();

    void setIndicatorInput(std::string text);
    void checkIndicator();

    void updateAmnestyFeeds();

    void requestImportPicker();
    // The indicator-file picker's answer; the file is read and imported on a worker.
    void handleImportIoC(PickedFiles picked);

    void requestScanTargetPicker();
    // The scan-target picker's answer (a file, a folder or a backup folder); the scan runs on a
    // worker and nothing on the screen changes until its report arrives.
    void handleScanTarget(PickedFiles picked);
    // The local triage, at once on this thread (bounded).
    void runLocalTriage();

    // Hands the shown report to the assistant chat and switches the sheet to it.
    void explainReport();
    void exportReport(bool asJSON);
    void shareClosed();

    void clearDetections();
    void done();

    // The status line after a feed update.
    static std::string feedSummary(std::int64_t added, const std::vector<std::string>& summaries);
    static SpywareVerifierState::Report reportSection(const ForensicScanReport& report);

private:
    struct PassKey {};

public:
    SpywareVerifierPresenter(PassKey, std::shared_ptr<BrowserViewModel> browser, FeedGate feedsBlocked,
                             std::function<void()> dismiss, FeedDownloadOptions feedOptions);

private:
    // Runs `work` on a new thread and its result task on the main thread (if the engine still
    // exists then). False when no thread could be started.
    bool startWorker(std::move_only_function<MainExecutor::Task()> work);
    bool feedTargetsAllowed(const std::vector<Url>& extraFeeds) const;
    // The engine's path for an update of the public feeds and `extraFeeds`.
    NetworkPath feedPath(const std::vector<Url>& extraFeeds, const AppSettings& settings) const;
    void setStatus(std::string text);
    void showReport(const ForensicScanReport& report);
    // Keeps the report and makes its section of the screen, once: every state shares it.
    void keepReport(const ForensicScanReport& report);
    void refresh();

    std::shared_ptr<BrowserViewModel> m_browser;
    FeedGate m_feedsBlocked;
    std::function<void()> m_dismiss;
    FeedDownloadOptions m_feedOptions;

    bool m_appeared = false;
    std::string m_indicatorInput;
    std::vector<SpywareMatch> m_matches;
    bool m_isUpdatingFeeds = false;
    bool m_isImporting = false;
    std::optional<std::string> m_feedStatusMessage;
    std::optional<ForensicScanReport> m_latestReport;
    std::shared_ptr<const SpywareVerifierState::Report> m_reportSection;
    bool m_showImportPicker = false;
    bool m_showScanTargetPicker = false;
    std::optional<std::filesystem::path> m_shareURL;
};

} // namespace sorvanite
