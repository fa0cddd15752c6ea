/*
 * Turns the browser's observable download list into sheet rows and offers one file at a time for
 * sharing. A change to the list rebuilds the whole state through refresh(), which runs row() on
 * each item and adds m_shareURL. share() and shareClosed() change only m_shareURL and then
 * refresh, so edits to the published state go through that one path.
 */
#include "presenters/DownloadsSheetPresenter.h"

#include "engine/policy/DownloadScreening.h"
#include "presenters/DownloadsSheetFileSize.h"

#include <algorithm>
#include <system_error>

namespace sorvanite {
namespace {

constexpr std::size_t shownDigestLength = 16;

// Whether the indicator check ran on the file, as the engine recorded it.
bool recordedCheckRan(const DownloadedFileItem& item)
{
    return item.checked;
}

bool fileExists(const std::filesystem::path& path)
{
    // The error_code overload reports a filesystem error as false instead of throwing, so an
    // unreadable path counts as missing.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

} // namespace

DownloadsSheetPresenter::DownloadsSheetPresenter(std::shared_ptr<BrowserViewModel> browser, std::function<void()> dismiss)
    : m_browser(std::move(browser))
    , m_dismiss(std::move(dismiss))
{
    // The callback holds a bare this. m_observation is the last member declared, so it is
    // destroyed before the fields refresh() uses.
    m_observation = m_browser->ephemeralDownloads.observe([this](const auto&) { refresh(); });
    refresh();
}

bool DownloadsSheetPresenter::checkRan(const DownloadedFileItem& item)
{
    return recordedCheckRan(item);
}

DownloadsSheetState::Row DownloadsSheetPresenter::row(const DownloadedFileItem& item)
{
    using Badge = DownloadsSheetState::Badge;
    struct Verdict {
        Badge badge;
        std::string_view text;
        ShellColor color;
    };
    // The first test that holds wins: a quarantined item with a match shows QUARANTINED, yet still
    // gets its match line below. Green needs all three tests to fail.
    Verdict verdict = item.quarantined         ? Verdict{Badge::quarantined, quarantinedBadge, ShellColor::red}
                      : item.spywareMatch      ? Verdict{Badge::matched, matchedBadge, ShellColor::orange}
                      : !checkRan(item)        ? Verdict{Badge::notScanned, notScannedBadge, ShellColor::secondary}
                                               : Verdict{Badge::clean, cleanBadge, ShellColor::green};
    std::optional<std::string> matchLine;
    if (item.spywareMatch)
        matchLine = item.spywareMatch->campaign() + ": " + item.spywareMatch->details();
    return {
        .id = item.id,
        .filename = item.filename,
        .badge = verdict.badge,
        .badgeText = std::string(verdict.text),
        .badgeColor = verdict.color,
        .sizeLine = downloadsFileSizeText(item.byteCount) + " · SHA-256: " +
                    item.sha256.substr(0, std::min(item.sha256.size(), shownDigestLength)) + "…",
        .matchLine = std::move(matchLine),
        .shareable = !item.quarantined && fileExists(item.fileURL),
        .fileURL = item.fileURL,
    };
}

void DownloadsSheetPresenter::refresh()
{
    DownloadsSheetState next;
    for (const auto& item : m_browser->ephemeralDownloads.get())
        next.rows.push_back(row(item));
    next.shareURL = m_shareURL;
    state.set(std::move(next));
}

void DownloadsSheetPresenter::share(const Uuid& id)
{
    const auto& rows = state.get().rows;
    auto found = std::ranges::find(rows, id, &DownloadsSheetState::Row::id);
    if (found == rows.end() || !found->shareable)
        return;
    // found points into the state that refresh() replaces, so the path is copied out first.
    m_shareURL = found->fileURL;
    refresh();
}

void DownloadsSheetPresenter::shareClosed()
{
    m_shareURL.reset();
    refresh();
}

void DownloadsSheetPresenter::done()
{
    // The sheet may end this presenter; the callback is copied so that it outlives the call.
    auto dismissSheet = m_dismiss;
    dismissSheet();
}

} // namespace sorvanite
