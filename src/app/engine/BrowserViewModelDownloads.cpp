#include "engine/BrowserViewModel.h"

#include "engine/pages/PageLabel.h"
#include "engine/policy/DownloadDestination.h"
#include "engine/policy/DownloadScreening.h"
#include "engine/policy/DownloadToastText.h"

#include <system_error>

namespace sorvanite {

// One adopted download: its object, the engine (weakly), where it writes and whether it failed.
// Its handlers go with it.
struct BrowserViewModel::RunningDownload {
    GObjectPointer<WebKitDownload> download;
    std::weak_ptr<BrowserViewModel> engine;
    std::optional<std::filesystem::path> destination;
    bool failed = false;
    std::vector<gulong> handlers;

    ~RunningDownload()
    {
        for (gulong handler : handlers) {
            if (download)
                g_signal_handler_disconnect(download.get(), handler);
        }
    }
};

void BrowserViewModel::downloadStarted(BrowserTab& tab, WebKitDownload* download)
{
    // A tab opened for the address that became this download shows no page at all: it says so.
    if (!tab.hasCommittedAPage()) {
        tab.labelledAsOpening = false;
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (auto url = uri ? Url::parse(uri) : std::nullopt) {
            tab.title.set(PageLabel::downloadNameOf(*url));
            tab.securityState.set(SecurityState::neutral);
            tab.tlsStatusText.set(PageLabel::downloadStatusOf(*url));
        }
    }
    auto running = std::make_shared<RunningDownload>();
    running->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
    running->engine = weak_from_this();
    running->handlers.push_back(
        g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), running.get()));
    running->handlers.push_back(g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), running.get()));
    running->handlers.push_back(g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), running.get()));
    m_downloads[download] = std::move(running);
}

gboolean BrowserViewModel::onDecideDestination(WebKitDownload* download, char* suggestedFilename, gpointer data)
{
    auto& running = *static_cast<RunningDownload*>(data);
    auto self = running.engine.lock();
    // Answered in every case: an unanswered download would go to the user's own Downloads folder.
    if (!self) {
        webkit_download_cancel(download);
        return TRUE;
    }
    DownloadDestination::ensureFolder(self->ephemeralDownloadsDir);
    auto isTaken = [&self](const std::filesystem::path& path) {
        if (DownloadDestination::existsOnDisk(path))
            return true;
        for (const auto& [object, other] : self->m_downloads) {
            if (other->destination == path)
                return true;
        }
        return false;
    };
    auto destination = DownloadDestination::choose(self->ephemeralDownloadsDir, suggestedFilename ? suggestedFilename : "",
                                                   isTaken);
    if (!destination) {
        webkit_download_cancel(download);
        return TRUE;
    }
    running.destination = *destination;
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, destination->c_str());
    // Set directly: no timer clears it; the finish or failure toast replaces it.
    self->toastMessage.set(DownloadToastText::started(destination->filename().string()));
    return TRUE;
}

void BrowserViewModel::onDownloadFailed(WebKitDownload*, GError* error, gpointer data)
{
    auto& running = *static_cast<RunningDownload*>(data);
    running.failed = true;
    if (auto self = running.engine.lock())
        self->showToast(DownloadToastText::failed(error && error->message ? error->message : ""));
}

void BrowserViewModel::onDownloadFinished(WebKitDownload* download, gpointer data)
{
    auto& running = *static_cast<RunningDownload*>(data);
    auto self = running.engine.lock();
    if (!self)
        return;
    // "finished" also follows "failed": the entry goes, the success path runs only without a failure.
    auto entry = self->m_downloads.extract(download);
    if (entry.empty())
        return;
    if (!running.failed && running.destination)
        self->downloadFinished(running);
}

void BrowserViewModel::downloadFinished(RunningDownload& running)
{
    // WebKit writes with the process's umask; the launch's files are the owner's alone.
    std::error_code ignored;
    std::filesystem::permissions(*running.destination,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
    AppSettings settings = currentSettings();
    DownloadScreening screening = DownloadScreening::screen(*running.destination, *spywareEngine,
                                                            settings.autoScanDownloads,
                                                            settings.autoQuarantineMaliciousDownloads);
    DownloadedFileItem item;
    item.filename = screening.filename;
    item.fileURL = screening.fileURL;
    item.byteCount = static_cast<std::int64_t>(screening.byteCount);
    item.sha256 = screening.sha256;
    item.checked = screening.checked;
    item.spywareMatch = screening.spywareMatch;
    item.downloadedAt = std::chrono::system_clock::now();
    item.quarantined = screening.quarantined();
    ephemeralDownloads.modify([&item](auto& list) { list.insert(list.begin(), item); });
    showToast(screening.toastText());
    if (!activeSheet.get())
        activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::downloads));
}

void BrowserViewModel::cancelRunningDownloads()
{
    auto downloads = std::move(m_downloads);
    m_downloads.clear();
    for (auto& [object, running] : downloads) {
        // Its handlers go first, so the cancellation reports nothing.
        auto destination = running->destination;
        GObjectPointer<WebKitDownload> download(WEBKIT_DOWNLOAD(g_object_ref(running->download.get())));
        running.reset();
        webkit_download_cancel(download.get());
        if (destination) {
            std::error_code ignored;
            std::filesystem::remove(*destination, ignored);
            // WebKit writes into a side file until the download completes.
            std::filesystem::remove(destination->string() + ".wkdownload", ignored);
        }
    }
}

} // namespace sorvanite
