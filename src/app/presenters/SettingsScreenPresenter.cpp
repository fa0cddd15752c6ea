/*
 * Edits the settings through a draft: onAppear copies the stored record into it, an edit changes
 * the draft, and commitDraft applies the difference from m_draftOrigin to the store's record. Text
 * fields keep their unfinished text in m_state and reach the draft when editing ends or an entry
 * is added. m_state is the working copy, and the view sees a change only when publish sets it into
 * state. The owner check, the wallpaper copy and the Tor test report back through weak references,
 * so their results are dropped once the presenter is gone.
 */
#include "presenters/SettingsScreenPresenter.h"
#include "presenters/WorkerThread.h"

#include "base/AtomicFile.h"
#include "base/TorProxy.h"
#include "base/UnicodeText.h"
#include "base/Url.h"
#include "presenters/VaultArchiveFile.h"
#include "settings/SettingsEdit.h"
#include "shields/TrackerBlocker.h"
#include "vault/HxSessionVault.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace sorvanite {
namespace {

// Reads the picked file (a regular file within the limit) and stores its bytes unchanged under
// the wallpaper's name in `folder`, creating the folder (0700) when it is missing. Returns the
// stored file's path, or the text saying what failed.
std::expected<std::filesystem::path, std::string> storeWallpaper(const std::filesystem::path& picked,
                                                                 const std::filesystem::path& folder)
{
    // Reading comes first, so a pick that cannot be read creates no folder. The prefixes tell a
    // failed read from a failed store.
    auto bytes = VaultArchiveFile::read(picked, SettingsScreenPresenter::wallpaperMaximumBytes);
    if (!bytes)
        return std::unexpected(std::string(SettingsScreenPresenter::wallpaperReadFailedPrefix) + bytes.error());
    if (auto made = AtomicFile::createPrivateFolder(folder, 0700); !made)
        return std::unexpected(std::string(SettingsScreenPresenter::wallpaperStoreFailedPrefix) + made.error());
    std::string_view name = SettingsScreenPresenter::wallpaperFileName;
    if (auto written = AtomicFile::write(folder, name, *bytes, 0600); !written)
        return std::unexpected(std::string(SettingsScreenPresenter::wallpaperStoreFailedPrefix) + written.error());
    return folder / name;
}

} // namespace

std::shared_ptr<SettingsScreenPresenter> SettingsScreenPresenter::create(SettingsScreenServices services)
{
    // The callbacks rely on weak_from_this, which needs an object owned by a shared_ptr; otherwise
    // every lock would fail and flags such as isCheckingOwner would stay set.
    return std::shared_ptr<SettingsScreenPresenter>(new SettingsScreenPresenter(std::move(services)));
}

SettingsScreenPresenter::SettingsScreenPresenter(SettingsScreenServices services) : m_services(std::move(services))
{
    // Publishes the defaults only; the stored settings are first read in onAppear.
    state.set(m_state);
}

std::string SettingsScreenPresenter::blurCaption(std::int64_t pixels)
{
    return "Background Blur: " + std::to_string(pixels) + " px";
}

// Rounding matters because the product can fall just short: 0.29 * 100.0 is slightly below 29, and
// truncation would show 28%.
std::string SettingsScreenPresenter::dimmingCaption(double opacity)
{
    // std::round rounds halves away from zero.
    return "Background Dimming: " + std::to_string(std::llround(opacity * 100.0)) + "%";
}

std::optional<std::uint16_t> SettingsScreenPresenter::parsePort(std::string_view text)
{
    std::string digits = UnicodeText::trimmed(text);
    // Digits only, so a sign, an inner space or an empty field is no port. Leading zeros pass:
    // "080" gives 80.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint16_t port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The 16-bit target makes from_chars report overflow, so "65535" is accepted and "65536" is
    // not.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return port;
}

bool SettingsScreenPresenter::isReachableStatus(std::string_view status)
{
    // Matches any part of the text, case included, so no other status may contain reachableText.
    return status.find(reachableText) != std::string_view::npos;
}

void SettingsScreenPresenter::publish()
{
    state.set(m_state);
}

void SettingsScreenPresenter::onAppear()
{
    // Only the first appearance loads the record; a later one returns here and leaves unfinished
    // field texts alone.
    if (std::exchange(m_appeared, true))
        return;
    // A refusal mended since the last change: the screen shows, and notes, the stored record.
    m_services.settingsManager->storePendingChanges();
    reloadDraft();
    followStoring();
    publish();
}

void SettingsScreenPresenter::reloadDraft()
{
    m_state.draft = m_services.settingsManager->settings();
    // The origin must equal the fresh draft, so that the next commit finds only the edits made
    // after this point.
    m_draftOrigin = m_state.draft;
    m_state.torHostText = m_state.draft.torHost;
    m_state.torPortText = std::to_string(m_state.draft.torPort);
    ++m_state.reloadCount;
}

void SettingsScreenPresenter::commitDraft()
{
    commitDraft(DraftParts());
}

void SettingsScreenPresenter::commitDraft(const DraftParts& alsoSet)
{
    const SettingsEdit edit = SettingsEdit::between(m_draftOrigin, m_state.draft);
    const AppSettings& draft = m_state.draft;
    // The edit is applied to the record the store hands in, not to the copy read earlier, so the
    // whole draft does not overwrite changes made elsewhere. alsoSet runs last in the same update
    // and can therefore override the edit.
    m_services.settingsManager->update([&](AppSettings& record) {
        record = edit.appliedTo(record, draft);
        if (alsoSet)
            alsoSet(record, draft);
    });
    // Moves the origin up, so that the next commit does not apply this edit again.
    m_draftOrigin = m_state.draft;
    // The store holds the sanitized copy, unless its record holds more than the copy (read again
    // only now, or changed elsewhere): the screen then shows that record, so that what it shows is
    // what the next change is made to.
    AppSettings committed = m_state.draft;
    SettingsManager::sanitize(committed);
    if (m_services.settingsManager->settings() != committed)
        reloadDraft();
    followStoring();
    publish();
}

void SettingsScreenPresenter::followStoring()
{
    auto reason = m_services.settingsManager->unsavedReason();
    m_state.unsavedNote = reason ? std::optional<std::string>(std::string(unsavedNotePrefix) + *reason) : std::nullopt;
}

void SettingsScreenPresenter::setBackgroundBlur(double sliderValue)
{
    auto pixels = static_cast<std::int64_t>(std::llround(std::clamp(sliderValue, 0.0, double(blurMaximum))));
    set(&AppSettings::backgroundBlurPx, pixels);
}

// Within the limits, 0.37 is 7.4 steps and lands on 7, which is 0.35. The second rounding, to
// hundredths, removes the binary residue of multiplying by the step.
void SettingsScreenPresenter::setBackgroundDimming(double sliderValue)
{
    // The slider moves in steps of 0.05; a dragged value lands on the nearest step.
    double stepped = std::round(std::clamp(sliderValue, dimMinimum, dimMaximum) / dimStep) * dimStep;
    set(&AppSettings::backgroundDimOpacity, std::round(stepped * 100.0) / 100.0);
}

void SettingsScreenPresenter::setRequireOwnerCheckForVault(bool on)
{
    // Switching the gate on, or leaving it off when it is off already, needs no owner check.
    if (on || !m_state.draft.requireTouchIDForVault) {
        m_state.vaultGateNote.reset();
        set(&AppSettings::requireTouchIDForVault, on);
        return;
    }
    // Switching the gate off would let anyone at the unlocked session read the vault: only the
    // owner may do it.
    if (m_state.isCheckingOwner) {
        publish();
        return;
    }
    // Set before the check starts, so that a callback arriving at once still finds the flag to
    // clear.
    m_state.isCheckingOwner = true;
    publish();
    std::weak_ptr<SettingsScreenPresenter> weakSelf = weak_from_this();
    std::weak_ptr<MainExecutor> executor = m_services.mainExecutor;
    HxSessionVault::authenticateUser(*m_services.authenticator, std::string(vaultGateReason),
                                     [weakSelf, executor](std::expected<void, HxVaultError> result) {
                                         // The callback touches no presenter state: it copies the
                                         // outcome and posts it to the main executor. If the
                                         // executor is gone, the outcome is dropped.
                                         auto target = executor.lock();
                                         if (!target)
                                             return;
                                         std::optional<std::string> failure;
                                         if (!result)
                                             failure = result.error().errorDescription();
                                         target->post([weakSelf, ok = result.has_value(), failure] {
                                             if (auto self = weakSelf.lock())
                                                 self->applyOwnerCheck(ok, failure);
                                         });
                                     });
}

void SettingsScreenPresenter::applyOwnerCheck(bool success, std::optional<std::string> failure)
{
    m_state.isCheckingOwner = false;
    if (!success) {
        // The draft has not been touched yet, so after a failed check the gate is still on.
        m_state.vaultGateNote = std::move(failure);
        publish();
        return;
    }
    m_state.vaultGateNote.reset();
    set(&AppSettings::requireTouchIDForVault, false);
}

void SettingsScreenPresenter::pickedWallpaper(std::optional<std::filesystem::path> path)
{
    if (!path)
        return;
    // Kept preferences keep their wallpaper in the user's data folder; otherwise it dies with the
    // launch's private folder.
    std::filesystem::path folder = m_state.draft.persistPreferencesLocally && m_services.userDataFolder
        ? *m_services.userDataFolder
        : m_services.temporaryFolder;
    m_state.isStoringWallpaper = true;
    publish();
    std::weak_ptr<SettingsScreenPresenter> weakSelf = weak_from_this();
    // The worker only reads and writes files. It returns the step that changes the presenter as a
    // MainExecutor task, and that step locks the weak reference first.
    bool started = startWorkerThread(m_services.mainExecutor, [weakSelf, picked = std::move(*path), folder = std::move(folder)] {
        auto stored = storeWallpaper(picked, folder);
        return MainExecutor::Task([weakSelf, stored = std::move(stored)]() mutable {
            if (auto self = weakSelf.lock())
                self->applyWallpaper(std::move(stored));
        });
    });
    // No task will arrive without a thread, so the failure is applied here, which also clears
    // isStoringWallpaper.
    if (!started)
        applyWallpaper(std::unexpected(std::string(wallpaperReadFailedPrefix) + std::string(noWorkerThreadText)));
}

void SettingsScreenPresenter::applyWallpaper(std::expected<std::filesystem::path, std::string> stored)
{
    m_state.isStoringWallpaper = false;
    if (!stored) {
        // Nothing changes: the settings go on naming the wallpaper they had.
        m_state.wallpaperNote = stored.error();
        publish();
        return;
    }
    m_state.wallpaperNote.reset();
    // Path and style change together before one commit, so the store does not get the custom style
    // without its picture.
    m_state.draft.customWallpaperPath = stored->string();
    m_state.draft.backgroundStyle = BackgroundStyle::customImage;
    commitDraft();
}

void SettingsScreenPresenter::clearWallpaper()
{
    m_state.draft.customWallpaperPath.reset();
    // Only the custom style depends on the picture; any other style stays as chosen.
    if (m_state.draft.backgroundStyle == BackgroundStyle::customImage)
        m_state.draft.backgroundStyle = BackgroundStyle::quantumWallpaper;
    commitDraft();
}

void SettingsScreenPresenter::editTorHost(std::string text)
{
    m_state.torHostText = std::move(text);
    publish();
}

void SettingsScreenPresenter::editTorPort(std::string text)
{
    m_state.torPortText = std::move(text);
    publish();
}

void SettingsScreenPresenter::endTorEditing()
{
    // Collects both fields so that host and port go into a single commit. With 9050 stored, a port
    // text of "70000" is refused and the field returns to "9050".
    bool changed = false;
    if (m_state.draft.torHost != m_state.torHostText) {
        m_state.draft.torHost = m_state.torHostText;
        changed = true;
    }
    // A text that is no port leaves the stored port; the field shows it again.
    if (auto port = parsePort(m_state.torPortText)) {
        if (*port != m_state.draft.torPort) {
            m_state.draft.torPort = *port;
            changed = true;
        }
    } else {
        m_state.torPortText = std::to_string(m_state.draft.torPort);
    }
    if (changed)
        commitDraft();
    else
        publish();
}

void SettingsScreenPresenter::testTor()
{
    // The endpoint as typed, not as the store sanitized it.
    std::string host = m_state.torHostText;
    std::uint16_t port = parsePort(m_state.torPortText).value_or(m_state.draft.torPort);
    // A loopback host is tested even while requests are blocked. An unset requestsBlocked counts
    // as not blocked.
    if (!TorProxy::isLoopbackHost(UnicodeText::trimmed(host)) && m_services.requestsBlocked && m_services.requestsBlocked()) {
        m_state.torTestStatus = torTestBlockedText;
        publish();
        return;
    }
    m_state.isTestingTor = true;
    publish();
    std::weak_ptr<SettingsScreenPresenter> weakSelf = weak_from_this();
    // This callback writes the state directly, without posting, so it relies on being called on
    // the presenter's own thread.
    m_services.checkTorReachable(std::move(host), port, [weakSelf](bool reachable) {
        if (auto self = weakSelf.lock()) {
            self->m_state.isTestingTor = false;
            self->m_state.torTestStatus = reachable ? reachableText : unreachableText;
            self->publish();
        }
    });
}

void SettingsScreenPresenter::editNewTrackerDomain(std::string text)
{
    m_state.newTrackerDomain = std::move(text);
    publish();
}

void SettingsScreenPresenter::addTrackerDomain()
{
    // The normalized form is what gets compared and stored. A refused domain stays in the field,
    // so it can be corrected.
    auto domain = TrackerBlocker::normalizeAndValidateDomain(m_state.newTrackerDomain);
    if (!domain) {
        m_state.validationNote = std::string(invalidDomainText);
        publish();
        return;
    }
    m_state.newTrackerDomain.clear();
    m_state.validationNote.reset();
    appendOnce(m_state.draft.customBlockedTrackerDomains, std::move(*domain));
}

void SettingsScreenPresenter::removeTrackerDomain(const std::string& domain)
{
    std::erase(m_state.draft.customBlockedTrackerDomains, domain);
    commitDraft();
}

void SettingsScreenPresenter::editNewSTIXFeedURL(std::string text)
{
    m_state.newSTIXFeedURL = std::move(text);
    publish();
}

void SettingsScreenPresenter::addSTIXFeedURL()
{
    std::string address = UnicodeText::trimmed(m_state.newSTIXFeedURL);
    auto url = Url::parse(address);
    // The scheme is compared in lower case, so "HTTPS" passes too. Any other address is ignored
    // without a note and stays in the field.
    if (!url || !url->scheme() || UnicodeText::lowercased(*url->scheme()) != "https")
        return;
    m_state.newSTIXFeedURL.clear();
    appendOnce(m_state.draft.customSTIXFeedURLs, std::move(address));
}

// The list must belong to m_state.draft, because commitDraft stores only the draft. It is not used
// after the commit, which may reload the draft and replace its contents.
void SettingsScreenPresenter::appendOnce(std::vector<std::string>& list, std::string entry)
{
    // An entry already listed is accepted without a change, so nothing is committed.
    if (std::ranges::find(list, entry) != list.end()) {
        publish();
        return;
    }
    list.push_back(std::move(entry));
    commitDraft();
}

void SettingsScreenPresenter::removeSTIXFeedURL(const std::string& address)
{
    // Erases every equal entry; the commit follows even when none was found.
    std::erase(m_state.draft.customSTIXFeedURLs, address);
    commitDraft();
}

void SettingsScreenPresenter::openSpywareVerifier()
{
    if (m_services.showSheet)
        m_services.showSheet(ActiveSheet::Kind::spywareVerifier);
}

void SettingsScreenPresenter::resetToDefaults()
{
    m_services.settingsManager->resetToDefaults();
    // The draft still holds the old values after the store's reset, so it and its origin are read
    // again.
    reloadDraft();
    followStoring();
    publish();
}

} // namespace sorvanite
