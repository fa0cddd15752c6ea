#pragma once

#include "engine/BrowserViewModel.h"
#include "presenters/DownloadsSheetState.h"

#include <functional>
#include <memory>
#include <string_view>

namespace sorvanite {

// The downloads sheet: every file the tabs downloaded in this launch with its size, the start of
// its digest and the verdict of the spyware check, and a share button while the file is on disk.
// The list is the engine's; the sheet only shows it and offers files for sharing.
class DownloadsSheetPresenter final {
public:
    static constexpr std::string_view title = "Ephemeral Downloads";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view emptyTitle = "No Ephemeral Downloads";
    static constexpr std::string_view emptySystemImage = "arrow.down.circle";
    static constexpr std::string_view emptyDescription =
        "Files downloaded in tabs are scanned for STIX 2.1 SHA-256 & Mach-O heuristics and wiped on Burn.";
    static constexpr std::string_view shareTitle = "Share / Save to Files";
    static constexpr std::string_view shareSystemImage = "square.and.arrow.up";

    static constexpr std::string_view quarantinedBadge = "QUARANTINED";
    static constexpr std::string_view cleanBadge = "CLEAN";
    static constexpr std::string_view matchedBadge = "MATCHED IoC";
    // A file the spyware check never looked at: automatic scanning was off, or the file could not
    // be hashed.
    static constexpr std::string_view notScannedBadge = "NOT SCANNED";

    DownloadsSheetPresenter(std::shared_ptr<BrowserViewModel> browser, std::function<void()> dismiss);
    DownloadsSheetPresenter(const DownloadsSheetPresenter&) = delete;
    DownloadsSheetPresenter& operator=(const DownloadsSheetPresenter&) = delete;

    Observable<DownloadsSheetState> state;

    // Builds the rows again, testing each file's presence anew.
    void refresh();
    // The row's share button: offers the row's file; nothing for a row without the button.
    void share(const Uuid& id);
    // The share dialog went away.
    void shareClosed();
    void done();

    // One row for `item`.
    static DownloadsSheetState::Row row(const DownloadedFileItem& item);
    // Whether the spyware check ran for `item`.
    static bool checkRan(const DownloadedFileItem& item);

private:
    std::shared_ptr<BrowserViewModel> m_browser;
    std::function<void()> m_dismiss;
    std::optional<std::filesystem::path> m_shareURL;
    ObservationToken m_observation;
};

} // namespace sorvanite
