#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// What the vault screen draws: its own fields (those that hold no secret; the secrets stay in the
// presenter) and what it read from the vault and the settings when it last drew.
struct VaultScreenState {
    // One row of the sealed notes list.
    struct NoteRow {
        std::string id;       // the note's UUID text
        std::string label;
        std::string timeText; // the sealed box's creation time as a time of day

        bool operator==(const NoteRow&) const = default;
    };

    // An exported file offered for sharing; `id` is new for every offer, so two exports of the
    // same file are two offers.
    struct ShareItem {
        std::uint64_t id = 0;
        std::filesystem::path file;

        bool operator==(const ShareItem&) const = default;
    };

    // Screen state.
    int selectedSection = 0;
    bool isUnlocked = false;
    std::optional<std::string> authErrorText;
    std::string noteLabel;
    bool noteSecretIsEmpty = true;
    std::optional<std::string> revealedNoteLabel;
    bool showExportPassPrompt = false;
    bool showImportPassPrompt = false;
    bool showFileImporter = false;
    std::optional<ShareItem> shareURL;
    std::string peerRecipientPubKey;
    bool peerPlaintextIsEmpty = true;
    std::string peerSealedJSON;
    std::string peerIncomingJSON;
    std::optional<std::string> statusBanner;

    // Work running off the main thread: an owner check, an archive export or import, the reading
    // of a picked file. Their buttons are disabled meanwhile.
    bool isAuthenticating = false;
    bool archiveWorkInProgress = false;

    // Read at the last drawing.
    bool gateClosed = true;
    std::string fingerprintLine;
    std::string shareablePublicKey;
    std::vector<NoteRow> notes;
    // Whether the reveal pane shows (a label and a text are both set).
    bool revealPaneShown = false;
    bool peerDecryptedTextIsEmpty = true;

    bool operator==(const VaultScreenState&) const = default;
};

} // namespace sorvanite
