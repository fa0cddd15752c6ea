/*
 * Wipes the session's data, either on request or after the user has been idle too long. A
 * repeating main loop timer compares the last activity with the configured limit and starts the
 * same burn a caller can start directly. The burn reads the settings once to decide which parts
 * go, and reads them again before it loads pages, because it may have changed them itself. Tabs
 * come last, and a toast then reports the result.
 */
#include "engine/BrowserViewModel.h"

#include "engine/policy/DownloadDestination.h"
#include "settings/BackgroundStyle.h"
#include "threat/ForensicScanReport.h"
#include "tls/TLSInspectionAuditStore.h"
#include "vault/HxSessionVault.h"

#include <glib.h>
#include <system_error>

namespace sorvanite {

void BrowserViewModel::startIdleTimer()
{
    // Starting twice leaves one timer, not two.
    stopIdleTimer();
    // A weak reference keeps the timer from prolonging the view model's life; a tick that comes
    // after its end does nothing. GLib frees the reference through the destroy callback when the
    // source is removed.
    auto weakSelf = std::make_unique<std::weak_ptr<BrowserViewModel>>(weak_from_this());
    m_idleTimer = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(idleCheckInterval.count()),
        [](gpointer data) -> gboolean {
            if (auto self = static_cast<std::weak_ptr<BrowserViewModel>*>(data)->lock()) {
                // A system VPN that went down since is noticed here at the latest.
                self->followKillSwitch();
                self->checkIdleAutoBurnOnForeground();
            }
            return G_SOURCE_CONTINUE;
        },
        weakSelf.release(), [](gpointer data) { std::unique_ptr<std::weak_ptr<BrowserViewModel>>(static_cast<std::weak_ptr<BrowserViewModel>*>(data)); });
}

void BrowserViewModel::stopIdleTimer()
{
    if (m_idleTimer != 0)
        g_source_remove(m_idleTimer);
    // Zero marks that no timer runs, so a repeated stop does not remove a source twice.
    m_idleTimer = 0;
}

void BrowserViewModel::checkIdleAutoBurnOnForeground()
{
    // A value below 1 turns the idle burn off.
    std::int64_t minutes = currentSettings().autoBurnIdleMinutes;
    if (minutes < 1)
        return;
    // With a limit of 15 minutes, 14:59 of idle time returns here and exactly 15:00 burns.
    if (std::chrono::system_clock::now() - lastActivityDate.get() < std::chrono::minutes(minutes))
        return;
    burnAllSessions(true);
    // The idle span has to start anew, or the next tick would find the limit still exceeded and
    // burn again.
    recordActivity();
}

void BrowserViewModel::burnAllSessions(bool isAutoBurn)
{
    AppSettings settings = currentSettings();
    // The allowed hosts and the in-memory token go with every burn, whatever the settings say.
    allowedClassicalHosts.set({});
    ramGitHubPAT.clear();
    if (settings.burnClearsGeminiChat) {
        geminiClient->clearConversation();
        if (settings.geminiKeyStorageMode == GeminiKeyStorageMode::ramOnly)
            geminiKeyStore->wipeAllRAMKeys();
    }
    if (settings.burnWipesDownloads) {
        // A running download would write into the emptied folder again: stopped first.
        cancelRunningDownloads();
        std::error_code ignored;
        std::filesystem::remove_all(ephemeralDownloadsDir, ignored);
        // The folder was removed along with its contents, so it is made again for later downloads.
        DownloadDestination::ensureFolder(ephemeralDownloadsDir);
        ephemeralDownloads.set({});
        // The exported scan reports are files of the session like the downloads.
        m_temporaryFolder->removeFile(ForensicScanReport::markdownFileName);
        m_temporaryFolder->removeFile(ForensicScanReport::jsonFileName);
    }
    if (settings.burnClearsTLSAuditLog) {
        auditStore->clear();
        m_temporaryFolder->removeFile(TLSInspectionAuditStore::jsonExportFileName);
        m_temporaryFolder->removeFile(TLSInspectionAuditStore::csvExportFileName);
    }
    bool rotated = false;
    if (settings.burnRotatesVaultKeys) {
        // A failed key generation keeps the old key; the toast then names no rotation.
        rotated = vault.get()->rotateKeys().has_value();
        // The exported backup carries the wiped notes and the replaced key pair.
        m_temporaryFolder->removeFile(HxSessionVault::archiveFileName);
    }
    if (settings.burnResetsWallpaper) {
        settingsManager->update([](AppSettings& changed) {
            changed.customWallpaperPath = std::nullopt;
            // Only a style that depends on the removed image changes; any other background stays
            // as chosen.
            if (changed.backgroundStyle == BackgroundStyle::customImage)
                changed.backgroundStyle = BackgroundStyle::quantumWallpaper;
        });
    }
    // Read after the wallpaper reset, so the pages loaded below use the new background rather than
    // the one in the first snapshot.
    AppSettings copy = currentSettings();
    // Nothing a sheet shows may outlive the burn (a revealed note, an open chat).
    activeSheet.set(std::nullopt);

    if (settings.burnWipesTabs) {
        // Each tab is retired while the list still holds it; only then is the list emptied.
        for (const auto& tab : tabs.get())
            retireTab(*tab);
        tabs.set({});
        if (auto tab = makeTab(copy)) {
            tabs.set({tab});
            activeTabID.set(tab->id);
            addressText.set("");
            loadHomepage(*tab, copy);
        } else {
            addressText.set("");
        }
    } else {
        // Kept tabs stay on their pages; only start pages are loaded again, with the current
        // settings.
        for (const auto& tab : tabs.get()) {
            if (tab->isStartPage.get())
                loadStartPage(*tab, copy);
        }
    }

    // The idle message takes precedence, so an automatic burn that also rotated keys does not
    // mention the rotation.
    if (isAutoBurn)
        showToast("Auto-burned ephemeral session after " + std::to_string(settings.autoBurnIdleMinutes) + "m idle");
    else if (rotated)
        showToast("All ephemeral sessions burned \u00B7 ML-KEM-1024 keys rotated");
    else
        showToast("All ephemeral sessions burned");
}

} // namespace sorvanite
