/*
 * Drives the vault sheet: a user action changes m_state or a secret buffer, then publish()
 * recomputes the derived fields from the vault and the settings and hands the whole state to the
 * observers. Archive work runs on a worker that returns a task for the main thread, where the
 * presenter is reached through a weak pointer. archiveWorkInProgress keeps export, file reading
 * and import from overlapping and holds back new notes and the wipe meanwhile. Note secrets and
 * peer plaintexts stay in buffers outside the published state, which carries flags about them
 * instead.
 */
#include "presenters/VaultScreenPresenter.h"

#include "presenters/WorkerThread.h"

#include "base/UnicodeText.h"
#include "presenters/VaultArchiveFile.h"

#include <ctime>
#include <openssl/crypto.h>
#include <system_error>
#include <thread>

namespace sorvanite {
namespace {

constexpr std::string_view wipedDuringImportText = "The vault was wiped while the archive was being opened.";

// Text that held a secret on its way into cleansed memory.
void cleanse(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
}

// The source is left as it is, so a caller that holds the secret in a plain std::string must
// cleanse that string itself, as decryptNote and openPeerMessage do.
SecureBytes secureCopy(std::string_view text)
{
    return SecureBytes(asBytes(text));
}

// A time of day in the short form "14:05", in local time.
std::string timeOfDay(Iso8601::TimePoint time)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local {};
    char text[16] = {};
    // The text takes five characters and a terminator, which fit in the buffer. If the conversion
    // fails, the note is still listed, with an empty time.
    if (!::localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%H:%M", &local) == 0)
        return {};
    return text;
}

// The byte count is that of the whole public key, not of the shortened fingerprint printed before
// it.
std::string fingerprintLine(const HxSessionVault& vault)
{
    return "Fingerprint: " + vault.shortFingerprint() + "\u2026 (" + std::to_string(HxSessionVault::publicKeyBytesCount)
         + " B pubkey)";
}

} // namespace

// The handlers that start background work call weak_from_this(), which needs a shared owner, so
// the object is put into a shared_ptr at once. The first publish fills the derived fields before
// the caller sees the presenter.
std::shared_ptr<VaultScreenPresenter> VaultScreenPresenter::create(VaultScreenServices services)
{
    std::shared_ptr<VaultScreenPresenter> presenter(new VaultScreenPresenter(std::move(services)));
    presenter->publish();
    return presenter;
}

std::string VaultScreenPresenter::notesHeader(std::size_t count)
{
    return "Sealed RAM Notes (" + std::to_string(count) + ")";
}

VaultScreenPresenter::VaultScreenPresenter(VaultScreenServices services) : m_services(std::move(services)) {}

VaultScreenPresenter::~VaultScreenPresenter() = default;

// Runs the change at once and publishes after it, so lambdas may capture locals by reference and
// several edits reach the observers as one state. The change must not call update() itself, or a
// half-finished state would go out.
template<typename Change>
void VaultScreenPresenter::update(Change&& change)
{
    change(m_state);
    publish();
}

void VaultScreenPresenter::publish()
{
    const HxSessionVault& vault = *m_services.vault;
    // Worked out afresh at each publish: with the requirement on and no unlock yet the gate is
    // closed, and turning the requirement off opens it at the next publish.
    m_state.gateClosed = m_services.settingsManager->settings().requireTouchIDForVault && !m_state.isUnlocked;
    m_state.fingerprintLine = fingerprintLine(vault);
    m_state.shareablePublicKey = vault.shareablePublicKeyString();
    // The list is rebuilt from the vault instead of being patched, so notes that vanished through
    // a burn or arrived through an import need no bookkeeping here. Only the id, label and time
    // leave the vault; the sealed content does not.
    m_state.notes.clear();
    for (const auto& note : vault.notes())
        m_state.notes.push_back({note.id.string(), note.label, timeOfDay(note.sealedBox.createdAt)});
    m_state.noteSecretIsEmpty = m_noteSecret.empty();
    m_state.peerPlaintextIsEmpty = m_peerPlaintext.empty();
    m_state.revealPaneShown = m_state.revealedNoteLabel.has_value() && m_revealedNoteText.has_value();
    m_state.peerDecryptedTextIsEmpty = m_peerDecryptedText.empty();
    state.set(m_state);
}

// Recomputes the derived fields without touching what the user typed, for a vault or settings
// changed outside this presenter.
void VaultScreenPresenter::refresh()
{
    publish();
}

// Changes m_state only. Call it inside update(), as the handlers here do, so the banner goes out
// together with the change it reports.
void VaultScreenPresenter::setStatus(std::string_view text)
{
    m_state.statusBanner = std::string(text);
}

// Drops the label and the text together, because a label left without its text would describe a
// note that is no longer revealed. Like setStatus, it relies on the caller to publish.
void VaultScreenPresenter::clearRevealedNote()
{
    m_state.revealedNoteLabel.reset();
    m_revealedNoteText.reset();
}

// `work` runs off the main thread and returns the task that applies its result there. On false no
// such task will come, so the caller must clear archiveWorkInProgress itself or the archive
// buttons stay blocked.
bool VaultScreenPresenter::startWorker(std::move_only_function<MainExecutor::Task()> work)
{
    return startWorkerThread(m_services.mainExecutor, std::move(work));
}

void VaultScreenPresenter::onAppear()
{
    // Only the first appearance looks at the setting; a later one changes nothing, so an unlock or
    // a typed text survives the sheet being shown again.
    if (std::exchange(m_appeared, true))
        return;
    update([&](VaultScreenState& screen) {
        if (!m_services.settingsManager->settings().requireTouchIDForVault)
            screen.isUnlocked = true;
    });
}

void VaultScreenPresenter::selectSection(int section)
{
    update([&](VaultScreenState& screen) { screen.selectedSection = section; });
}

// --- Gate ---------------------------------------------------------------------------------------

void VaultScreenPresenter::authenticate()
{
    if (m_state.isAuthenticating)
        return;
    // Set before the request goes out, because the answer may come during the call and its task
    // clears the flag again.
    update([](VaultScreenState& screen) { screen.isAuthenticating = true; });
    // Both captures are weak, so a pending prompt keeps neither the screen nor the executor alive.
    // An answer that arrives after either is gone is dropped.
    std::weak_ptr<VaultScreenPresenter> weakSelf = weak_from_this();
    std::weak_ptr<MainExecutor> executor = m_services.mainExecutor;
    // The answer may come on any thread, or at once on this one; it is applied in a task on the
    // main thread either way.
    HxSessionVault::authenticateUser(*m_services.authenticator, std::string(unlockReason),
                                     [weakSelf, executor](std::expected<void, HxVaultError> result) {
                                         auto target = executor.lock();
                                         if (!target)
                                             return;
                                         target->post([weakSelf, result = std::move(result)] {
                                             if (auto self = weakSelf.lock())
                                                 self->applyAuthentication(result);
                                         });
                                     });
}

void VaultScreenPresenter::applyAuthentication(const std::expected<void, HxVaultError>& result)
{
    update([&](VaultScreenState& screen) {
        // Cleared on success and on failure alike; otherwise authenticate() would return early
        // from then on and the user could not retry.
        screen.isAuthenticating = false;
        if (result) {
            screen.isUnlocked = true;
            screen.authErrorText.reset();
        } else {
            screen.authErrorText = result.error().errorDescription();
        }
    });
}

// --- Notes --------------------------------------------------------------------------------------

void VaultScreenPresenter::editNoteLabel(std::string text)
{
    update([&](VaultScreenState& screen) { screen.noteLabel = std::move(text); });
}

void VaultScreenPresenter::editNoteSecret(std::string_view text)
{
    // The secret goes straight into its own buffer and not through m_state. The publish is still
    // needed, as it refreshes noteSecretIsEmpty.
    m_noteSecret.assign(asBytes(text));
    publish();
}

void VaultScreenPresenter::addNote()
{
    // A finished import replaces the whole vault, so a note added while one is running would be
    // lost. The wait also keeps the note count usable as a sign of a wipe in
    // performImportWithPassword.
    if (m_state.gateClosed || m_state.archiveWorkInProgress || m_noteSecret.empty())
        return;
    std::string label = UnicodeText::trimmed(m_state.noteLabel);
    // A label of white space only, such as three spaces, is empty after trimming and takes the
    // default name.
    if (label.empty())
        label = defaultNoteLabel;
    auto note = m_services.vault->addNote(label, asText(m_noteSecret.view()));
    update([&](VaultScreenState& screen) {
        // The label and the secret are cleared only once the note is sealed; after a failure both
        // stay, so the user can try again without retyping.
        if (note) {
            screen.noteLabel.clear();
            m_noteSecret.clear();
            setStatus("Sealed '" + label + "' with ML-KEM-1024.");
        } else {
            setStatus(std::string(sealErrorPrefix) + note.error().description());
        }
    });
}

void VaultScreenPresenter::decryptNote(const std::string& noteId)
{
    if (m_state.gateClosed)
        return;
    const auto& notes = m_services.vault->notes();
    // The screen knows a note by its id text, so the note is looked up anew at each call. The
    // iterator points into the vault's own list, which must not change before the label is copied
    // from it below.
    auto note = std::ranges::find_if(notes, [&](const HxVaultNote& each) { return each.id.string() == noteId; });
    if (note == notes.end()) {
        // The burn emptied the vault since the list was drawn.
        update([&](VaultScreenState&) {
            clearRevealedNote();
            setStatus(std::string(decryptFailedPrefix) + "The note is no longer in the vault.");
        });
        return;
    }
    auto text = m_services.vault->readNote(*note);
    update([&](VaultScreenState& screen) {
        // The pane shows a label and a text of the same note, or nothing.
        if (text) {
            screen.revealedNoteLabel = note->label;
            m_revealedNoteText = secureCopy(*text);
            cleanse(*text);
        } else {
            clearRevealedNote();
            setStatus(std::string(decryptFailedPrefix) + text.error().description());
        }
    });
}

// The view points into m_revealedNoteText and is valid only until that text is replaced or
// cleared, so a caller must not keep it across another action.
std::optional<std::string_view> VaultScreenPresenter::revealedNoteText() const
{
    if (!m_state.revealedNoteLabel || !m_revealedNoteText)
        return std::nullopt;
    return asText(m_revealedNoteText->view());
}

void VaultScreenPresenter::wipe()
{
    if (m_state.gateClosed || m_state.archiveWorkInProgress)
        return;
    auto rotated = m_services.vault->rotateKeys();
    update([&](VaultScreenState&) {
        // The revealed text goes even when the rotation failed, because its note may already have
        // been removed from the vault.
        clearRevealedNote();
        if (rotated)
            setStatus(wipedText);
        else
            setStatus(std::string(rotationFailedPrefix) + rotated.error().message);
    });
}

// --- Export -------------------------------------------------------------------------------------

void VaultScreenPresenter::startExport()
{
    if (m_state.gateClosed || m_state.archiveWorkInProgress)
        return;
    // A passphrase left from an earlier prompt must not carry over into this one.
    m_exportPassword.clear();
    update([](VaultScreenState& screen) { screen.showExportPassPrompt = true; });
}

void VaultScreenPresenter::editExportPassword(std::string_view text)
{
    // No publish here: nothing in the published state depends on the passphrase.
    m_exportPassword.assign(asBytes(text));
}

void VaultScreenPresenter::cancelExport()
{
    m_exportPassword.clear();
    update([](VaultScreenState& screen) { screen.showExportPassPrompt = false; });
}

void VaultScreenPresenter::performExport()
{
    // Only startExport raises the prompt, after checking the gate. A second confirmation finds the
    // prompt already lowered and does nothing, so one prompt gives at most one archive.
    if (!m_state.showExportPassPrompt || m_state.archiveWorkInProgress)
        return;
    // The passphrase goes to the worker; nothing of it stays here.
    SecureBytes password = std::move(m_exportPassword);
    // A moved-from buffer has no promised content, so a fresh one is put in its place for the next
    // prompt.
    m_exportPassword = SecureBytes();
    update([](VaultScreenState& screen) {
        screen.showExportPassPrompt = false;
        screen.archiveWorkInProgress = true;
    });
    // What the archive carries is copied here, on the main thread, in one step: the worker never
    // reads the vault, so a burn or an import that changes it meanwhile neither races with the
    // export nor changes what it writes. The archive holds the vault as it stood at "Export".
    HxSessionVault::ArchiveSnapshot snapshot = m_services.vault->archiveSnapshot();
    std::weak_ptr<VaultScreenPresenter> weakSelf = weak_from_this();
    bool started = startWorker([weakSelf, snapshot = std::move(snapshot),
                                password = std::move(password)]() mutable -> MainExecutor::Task {
        VaultResult<Bytes> archive = HxSessionVault::exportEncryptedVault(snapshot, asText(password.view()));
        // The passphrase and the seed are emptied right after their last use instead of lasting
        // until the closure is destroyed.
        password.clear();
        snapshot.seed.clear();
        // The finished archive moves to the main thread. If the screen is gone by then it is
        // dropped and no file is written.
        return [weakSelf, archive = std::move(archive)]() mutable {
            if (auto self = weakSelf.lock())
                self->applyExport(std::move(archive));
        };
    });
    if (!started)
        update([&](VaultScreenState& screen) {
            screen.archiveWorkInProgress = false;
            setStatus(std::string(exportErrorPrefix) + std::string(noWorkerThreadText));
        });
}

void VaultScreenPresenter::applyExport(VaultResult<Bytes> archive)
{
    update([&](VaultScreenState& screen) {
        screen.archiveWorkInProgress = false;
        if (!archive) {
            setStatus(std::string(exportErrorPrefix) + archive.error().description());
            return;
        }
        auto file = m_services.temporaryFolder->writeFile(archiveFileName, *archive);
        if (!file) {
            setStatus(std::string(exportErrorPrefix) + file.error());
            return;
        }
        // Each export takes a new id, so a second one counts as a new share item even if the file
        // has the same path as before.
        screen.shareURL = VaultScreenState::ShareItem{++m_lastShareId, *file};
        setStatus(exportReadyText);
    });
}

void VaultScreenPresenter::shareSheetClosed()
{
    update([](VaultScreenState& screen) { screen.shareURL.reset(); });
}

// --- Import -------------------------------------------------------------------------------------

void VaultScreenPresenter::startImport()
{
    if (m_state.gateClosed || m_state.archiveWorkInProgress)
        return;
    update([](VaultScreenState& screen) { screen.showFileImporter = true; });
}

void VaultScreenPresenter::handleImportedFile(PickedFiles picked)
{
    // The importer flag is lowered first because every outcome, a cancelled pick included, ends
    // the picker.
    update([](VaultScreenState& screen) { screen.showFileImporter = false; });
    if (!picked) {
        update([&](VaultScreenState&) { setStatus(std::string(importCancelledPrefix) + picked.error()); });
        return;
    }
    // An empty pick ends without a message. Of several picked files only the first is read.
    if (picked->empty() || m_state.archiveWorkInProgress)
        return;
    update([](VaultScreenState& screen) { screen.archiveWorkInProgress = true; });
    std::weak_ptr<VaultScreenPresenter> weakSelf = weak_from_this();
    bool started = startWorker([weakSelf, path = picked->front()]() -> MainExecutor::Task {
        auto bytes = VaultArchiveFile::read(path);
        return [weakSelf, bytes = std::move(bytes)]() mutable {
            if (auto self = weakSelf.lock())
                self->applyPickedFile(std::move(bytes));
        };
    });
    // Takes the same path as a failed read, which also clears archiveWorkInProgress.
    if (!started)
        applyPickedFile(std::unexpected(std::string(noWorkerThreadText)));
}

// The bytes wait in m_importDataPending while the user types the passphrase. The busy flag is
// already down during that time, so notes may still be added or wiped before the import is
// confirmed. A passphrase typed for an earlier file is cleared.
void VaultScreenPresenter::applyPickedFile(std::expected<Bytes, std::string> bytes)
{
    update([&](VaultScreenState& screen) {
        screen.archiveWorkInProgress = false;
        if (!bytes) {
            setStatus(std::string(readFailedPrefix) + bytes.error());
            return;
        }
        m_importDataPending = std::move(*bytes);
        m_importPassword.clear();
        screen.showImportPassPrompt = true;
    });
}

void VaultScreenPresenter::editImportPassword(std::string_view text)
{
    m_importPassword.assign(asBytes(text));
}

void VaultScreenPresenter::cancelImport()
{
    // Both halves of the pending import go, so a later confirmation finds no bytes and stops.
    m_importPassword.clear();
    m_importDataPending.reset();
    update([](VaultScreenState& screen) { screen.showImportPassPrompt = false; });
}

void VaultScreenPresenter::performImportWithPassword()
{
    update([](VaultScreenState& screen) { screen.showImportPassPrompt = false; });
    if (!m_importDataPending || m_state.archiveWorkInProgress)
        return;
    // The bytes and the passphrase go to the worker; another attempt starts with a new pick.
    Bytes data = std::move(*m_importDataPending);
    m_importDataPending.reset();
    SecureBytes password = std::move(m_importPassword);
    m_importPassword = SecureBytes();
    update([](VaultScreenState& screen) { screen.archiveWorkInProgress = true; });

    // The archive is opened into a vault of its own on the worker; the process's vault takes its
    // contents on the main thread, in one step, and only when every check passed.
    //
    // A burn that wipes the vault while the archive is being opened comes after the import the
    // user asked for, so it wins: the vault stays wiped. A wipe replaces the key (or, should key
    // generation fail, at least empties the notes), which is how it is told apart here; nothing
    // else changes the vault meanwhile, as this screen's own wipe and archive buttons wait.
    struct VaultMark {
        std::string fingerprint;
        std::size_t noteCount;
        bool wipedSince(const HxSessionVault& now) const
        {
            // Example: with 3 notes before, a normal wipe shows as a different fingerprint. If key
            // generation failed, the fingerprint is the same but 0 notes are fewer than 3, which
            // counts as a wipe too.
            return now.publicKeyFingerprint() != fingerprint || now.notes().size() < noteCount;
        }
    };
    // Taken on the main thread when the import is confirmed, not when the file was picked, so
    // changes made while the prompt was open do not count as a wipe.
    VaultMark before{m_services.vault->publicKeyFingerprint(), m_services.vault->notes().size()};
    std::weak_ptr<VaultScreenPresenter> weakSelf = weak_from_this();
    // The vault is held strongly while the presenter is held weakly: closing the screen does not
    // cancel the import, only its report.
    std::shared_ptr<HxSessionVault> vault = m_services.vault;
    auto work = [weakSelf, vault, before = std::move(before), data = std::move(data),
                 password = std::move(password)]() mutable -> MainExecutor::Task {
        // Only a starting value, since the type needs one; each branch below overwrites it.
        VaultResult<HxSessionVault> imported = std::unexpected(HxVaultError::emptyPassword());
        if (auto scratch = HxSessionVault::create(); !scratch) {
            imported = std::unexpected(scratch.error());
        } else if (auto opened = scratch->importEncryptedVault(data, asText(password.view())); !opened) {
            imported = std::unexpected(opened.error());
        } else {
            imported = std::move(*scratch);
        }
        password.clear();
        return [weakSelf, vault, before = std::move(before), imported = std::move(imported)]() mutable {
            // Asked only after a successful open, so a wrong passphrase is reported as such even
            // if the vault was wiped meanwhile.
            const bool wiped = imported && before.wipedSince(*vault);
            // Done before the presenter is looked up, so the import lands even when the screen has
            // closed. Moving the contents out leaves `imported` holding a value, which is why it
            // can still be tested for success below, while the note count is read from the vault
            // itself.
            if (imported && !wiped)
                *vault = std::move(*imported);
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->update([&](VaultScreenState& screen) {
                screen.archiveWorkInProgress = false;
                if (wiped) {
                    self->setStatus(std::string(importFailedPrefix) + std::string(wipedDuringImportText));
                } else if (imported) {
                    // A revealed note belonged to the contents that were just replaced.
                    self->clearRevealedNote();
                    self->setStatus("Imported .hxvault (" + std::to_string(vault->notes().size()) + " notes).");
                } else {
                    self->setStatus(std::string(importFailedPrefix) + imported.error().description());
                }
            });
        };
    };
    if (!startWorker(std::move(work)))
        update([&](VaultScreenState& screen) {
            screen.archiveWorkInProgress = false;
            setStatus(std::string(importFailedPrefix) + std::string(noWorkerThreadText));
        });
}

// --- Peer messages ------------------------------------------------------------------------------

void VaultScreenPresenter::copyMyPublicKey()
{
    // Read from the vault and not from m_state, so after a key rotation the current key is copied
    // even if the screen has not been redrawn.
    m_services.pasteboard->setString(m_services.vault->shareablePublicKeyString());
    update([&](VaultScreenState&) { setStatus(copiedPublicKeyText); });
}

void VaultScreenPresenter::editPeerRecipientPubKey(std::string text)
{
    update([&](VaultScreenState& screen) { screen.peerRecipientPubKey = std::move(text); });
}

void VaultScreenPresenter::editPeerPlaintext(std::string_view text)
{
    m_peerPlaintext.assign(asBytes(text));
    publish();
}

void VaultScreenPresenter::sealForPeer()
{
    // Sealing needs only the recipient's public key and the text. It uses none of this vault's
    // keys, so the gate is not consulted.
    if (m_state.peerRecipientPubKey.empty() || m_peerPlaintext.empty())
        return;
    auto box = HxSessionVault::sealForPeer(m_peerPlaintext.view(), m_state.peerRecipientPubKey);
    update([&](VaultScreenState& screen) {
        if (box) {
            screen.peerSealedJSON = box->prettyJson();
            setStatus(peerSealedText);
        } else {
            setStatus(std::string(peerSealFailedPrefix) + box.error().description());
        }
    });
}

void VaultScreenPresenter::copySealedJSON()
{
    m_services.pasteboard->setString(m_state.peerSealedJSON);
    update([&](VaultScreenState&) { setStatus(copiedSealedJSONText); });
}

void VaultScreenPresenter::editPeerIncomingJSON(std::string text)
{
    update([&](VaultScreenState& screen) { screen.peerIncomingJSON = std::move(text); });
}

void VaultScreenPresenter::openPeerMessage()
{
    // Opening uses this vault's own key, so unlike sealing it waits for the gate.
    if (m_state.gateClosed || m_state.peerIncomingJSON.empty())
        return;
    auto plaintext = m_services.vault->openPeerMessage(m_state.peerIncomingJSON);
    update([&](VaultScreenState&) {
        if (plaintext) {
            // The peer may have sealed any bytes, so they are made valid UTF-8 before being shown
            // as text. That step yields a plain string, which is cleansed once its content is in
            // the secure buffer.
            std::string text = UnicodeText::toValidUtf8(asText(plaintext->view()));
            m_peerDecryptedText = secureCopy(text);
            cleanse(text);
            setStatus(peerOpenedText);
        } else {
            setStatus(std::string(decapsulateFailedPrefix) + plaintext.error().description());
        }
    });
}

// The view is valid only until the next message is opened, which replaces the buffer behind it.
std::string_view VaultScreenPresenter::peerDecryptedText() const
{
    return asText(m_peerDecryptedText.view());
}

} // namespace sorvanite
