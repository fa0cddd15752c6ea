#pragma once

#include "base/Observable.h"
#include "crypto/SecureBytes.h"
#include "presenters/VaultScreenServices.h"
#include "presenters/VaultScreenState.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The vault screen: the vault's key fingerprint and primitives, notes sealed in memory behind the
// device-owner gate, the wipe, the passphrase-protected archive out and in, and sealed messages
// exchanged with peers. Every outcome is reported on the screen's one status line.
//
// Made afresh for each presentation; all its state starts empty. It lives on the main thread.
// The key derivation of the archive (export and import) and the reading of a picked file run on
// a worker thread with the archive buttons disabled; their results come back through the main
// executor holding the presenter weakly, so a result that arrives after the screen closed changes
// no screen state (an import still replaces the vault's contents: closing a screen cancels
// nothing it started). The vault itself is touched on the main thread only: an export seals a
// snapshot of the vault taken when it starts, an import opens the archive into a vault of its
// own and hands its contents over on the main thread, unless a burn wiped the vault meanwhile.
//
// Typed secrets (the note's secret, the passphrases, the peer plaintext) and opened plaintexts
// are held in cleansed memory here, never in `state`.
class VaultScreenPresenter final : public std::enable_shared_from_this<VaultScreenPresenter> {
public:
    // Fixed texts.
    static constexpr std::string_view title = "Post-Quantum Vault";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view suiteLine = "NIST FIPS 203 ML-KEM-1024 + HKDF-SHA512 + AES-256-GCM";
    static constexpr std::string_view sectionPickerLabel = "Vault Section";
    static constexpr std::string_view notesSegmentTitle = "RAM & .hxvault";
    static constexpr std::string_view peerSegmentTitle = "Peer Messaging";
    static constexpr std::string_view gateSectionTitle = "Biometric / Passcode Gate";
    static constexpr std::string_view gateExplanation =
        "Face ID / device passcode is required to decrypt RAM notes or export keys.";
    static constexpr std::string_view unlockButtonTitle = "Unlock Vault with Face ID / Passcode";
    static constexpr std::string_view unlockSystemImage = "faceid";
    static constexpr std::string_view unlockReason = "Unlock Sorvanite ML-KEM-1024 Vault";
    static constexpr std::string_view sealSectionTitle = "Seal New Ephemeral Note in RAM";
    static constexpr std::string_view noteLabelPlaceholder = "Label (e.g. API Key, Seed Note)";
    static constexpr std::string_view noteSecretPlaceholder = "Secret plaintext";
    static constexpr std::string_view sealButtonTitle = "Seal with ML-KEM-1024";
    static constexpr std::string_view decryptTitle = "Decrypt";
    static constexpr std::string_view noNotesText = "No sealed notes in this RAM session.";
    static constexpr std::string_view decryptedPrefix = "Decrypted: ";
    static constexpr std::string_view backupSectionTitle = ".hxvault Encrypted Backup & Key Rotation";
    static constexpr std::string_view exportButtonTitle = "Export Encrypted .hxvault…";
    static constexpr std::string_view exportSystemImage = "square.and.arrow.up";
    static constexpr std::string_view importButtonTitle = "Import .hxvault Archive…";
    static constexpr std::string_view importSystemImage = "square.and.arrow.down";
    static constexpr std::string_view wipeButtonTitle = "Wipe Notes & Rotate ML-KEM-1024 Keys";
    static constexpr std::string_view wipeSystemImage = "arrow.triangle.2.circlepath";
    static constexpr std::string_view defaultNoteLabel = "Secret Note";

    static constexpr std::string_view exportAlertTitle = "Export Encrypted .hxvault";
    static constexpr std::string_view exportAlertMessage =
        "Protected with PBKDF2-HMAC-SHA512 (210,000 iterations) + HKDF-SHA512 + AES-256-GCM.";
    static constexpr std::string_view exportAlertButton = "Export";
    static constexpr std::string_view importAlertTitle = "Unlock Imported .hxvault";
    static constexpr std::string_view importAlertMessage = "Enter the passphrase used when exporting this .hxvault archive.";
    static constexpr std::string_view importAlertButton = "Import";
    static constexpr std::string_view passphrasePlaceholder = "Passphrase";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view archiveFileName = HxSessionVault::archiveFileName;
    static constexpr std::string_view archiveExtension = "hxvault";

    static constexpr std::string_view publicKeySectionTitle = "My Shareable ML-KEM-1024 Public Key";
    static constexpr std::string_view copyPublicKeyTitle = "Copy My Public Key";
    static constexpr std::string_view sealForPeerSectionTitle = "Seal Message for Peer";
    static constexpr std::string_view recipientPlaceholder = "Paste peer sorvanite-mlkem1024-pk1:…";
    static constexpr std::string_view peerPlaintextPlaceholder = "Plaintext message";
    static constexpr std::string_view sealForPeerTitle = "Encapsulate & Seal";
    static constexpr std::string_view copySealedJSONTitle = "Copy Sealed JSON";
    static constexpr std::string_view openSectionTitle = "Open Incoming Peer Message";
    static constexpr std::string_view peerUnlockTitle = "Unlock with Face ID to Decrypt";
    static constexpr std::string_view incomingPlaceholder = "Paste sealed JSON box";
    static constexpr std::string_view openPeerMessageTitle = "Decapsulate & Open";

    // Status texts and failure prefixes.
    static constexpr std::string_view sealErrorPrefix = "Seal error: ";
    static constexpr std::string_view decryptFailedPrefix = "Decrypt failed: ";
    static constexpr std::string_view wipedText = "Vault wiped & ML-KEM-1024 keys rotated.";
    static constexpr std::string_view rotationFailedPrefix = "Key rotation failed: ";
    static constexpr std::string_view exportErrorPrefix = "Export error: ";
    static constexpr std::string_view exportReadyText = "Encrypted .hxvault ready to save/share.";
    static constexpr std::string_view importCancelledPrefix = "Import cancelled: ";
    static constexpr std::string_view readFailedPrefix = "Could not read file: ";
    static constexpr std::string_view importFailedPrefix = "Import failed: ";
    static constexpr std::string_view copiedPublicKeyText = "Copied ML-KEM-1024 public key.";
    static constexpr std::string_view peerSealedText = "Message sealed with recipient's ML-KEM-1024 key.";
    static constexpr std::string_view peerSealFailedPrefix = "Peer seal failed: ";
    static constexpr std::string_view copiedSealedJSONText = "Copied sealed peer message JSON.";
    static constexpr std::string_view peerOpenedText = "Peer message decapsulated successfully.";
    static constexpr std::string_view decapsulateFailedPrefix = "Decapsulate failed: ";

    // The segments of the section picker.
    static constexpr int notesSection = 0;
    static constexpr int peerSection = 1;

    // What the file picker hands back: the picked files (none when the user just closed it), or
    // the picker's error text.
    using PickedFiles = std::expected<std::vector<std::filesystem::path>, std::string>;

    static std::shared_ptr<VaultScreenPresenter> create(VaultScreenServices services);

    // The header of the sealed notes section: "Sealed RAM Notes (" + count + ")".
    static std::string notesHeader(std::size_t count);

    VaultScreenPresenter(const VaultScreenPresenter&) = delete;
    VaultScreenPresenter& operator=(const VaultScreenPresenter&) = delete;
    ~VaultScreenPresenter();

    // Assigned after every change; observers redraw.
    Observable<VaultScreenState> state{VaultScreenState{}, NotifyPolicy::Always};

    // Once per presentation, however often the view is shown again: opens the gate when the
    // setting asks for no owner check.
    void onAppear();
    // Reads the vault and the settings again (the burn may have changed the vault meanwhile).
    void refresh();
    void selectSection(int section);

    // The gate.
    void authenticate();

    // Notes.
    void editNoteLabel(std::string text);
    void editNoteSecret(std::string_view text);
    void addNote();
    // The note with this id (VaultScreenState::NoteRow::id).
    void decryptNote(const std::string& noteId);
    // The revealed plaintext while the reveal pane shows.
    std::optional<std::string_view> revealedNoteText() const;
    void wipe();

    // Export.
    void startExport();
    void editExportPassword(std::string_view text);
    void cancelExport();
    void performExport();
    // The share dialog closed.
    void shareSheetClosed();

    // Import.
    void startImport();
    void handleImportedFile(PickedFiles picked);
    void editImportPassword(std::string_view text);
    void cancelImport();
    void performImportWithPassword();

    // Peer messages.
    void copyMyPublicKey();
    void editPeerRecipientPubKey(std::string text);
    void editPeerPlaintext(std::string_view text);
    void sealForPeer();
    void copySealedJSON();
    void editPeerIncomingJSON(std::string text);
    void openPeerMessage();
    // The last opened peer message's text (empty before any).
    std::string_view peerDecryptedText() const;

private:
    explicit VaultScreenPresenter(VaultScreenServices services);

    // Runs `work` on a thread of its own and posts the main-thread task it returns. False when no
    // thread could be started.
    bool startWorker(std::move_only_function<MainExecutor::Task()> work);
    // Applies `change` to a copy of the state, then reads the vault and settings and publishes.
    template<typename Change>
    void update(Change&& change);
    void publish();

    void setStatus(std::string_view text);
    void clearRevealedNote();
    void applyAuthentication(const std::expected<void, HxVaultError>& result);
    void applyExport(VaultResult<Bytes> archive);
    void applyPickedFile(std::expected<Bytes, std::string> bytes);

    VaultScreenServices m_services;
    VaultScreenState m_state;
    bool m_appeared = false;
    std::uint64_t m_lastShareId = 0;

    // Secrets typed or revealed on the screen.
    SecureBytes m_noteSecret;
    SecureBytes m_exportPassword;
    SecureBytes m_importPassword;
    SecureBytes m_peerPlaintext;
    std::optional<SecureBytes> m_revealedNoteText;
    SecureBytes m_peerDecryptedText;
    std::optional<Bytes> m_importDataPending;
};

} // namespace sorvanite
