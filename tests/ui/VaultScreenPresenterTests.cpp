#include "VaultScreenFixture.h"
#include "base/QueuedMainExecutor.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvanite;
using sorvanite::test::VaultScreenFixture;

namespace {

// The main thread of these tests: a queue they drain, counting what workers posted.
class CountingExecutor final : public MainExecutor {
public:
    void post(Task task) override
    {
        ++m_posted;
        m_queue.post(std::move(task));
    }

    // Drains until `done()` holds; a minute is only a guard against a hang, not a measure.
    template<typename Predicate>
    bool drainUntil(Predicate done)
    {
        return m_queue.drainUntil(done, std::chrono::minutes(1));
    }
    std::size_t drain() { return m_queue.drain(); }
    int posted() const { return m_posted; }

private:
    QueuedMainExecutor m_queue;
    std::atomic<int> m_posted = 0;
};

class VaultScreenPresenterTest : public testing::Test {
protected:
    explicit VaultScreenPresenterTest(bool requireOwnerCheck = false)
        : executor(std::make_shared<CountingExecutor>())
        , fixture(executor, requireOwnerCheck)
        , presenter(fixture.makePresenter())
    {
        presenter->onAppear();
    }

    const VaultScreenState& screen() const { return presenter->state.get(); }

    // Waits until the presenter's off-thread work has come back.
    void finishWork()
    {
        ASSERT_TRUE(executor->drainUntil([&] { return !screen().archiveWorkInProgress; }));
    }

    void seal(const std::string& label, std::string_view secret)
    {
        presenter->editNoteLabel(label);
        presenter->editNoteSecret(secret);
        presenter->addNote();
    }

    // Exports with `passphrase`; the archive's path, or none when no file was offered.
    std::optional<std::filesystem::path> exportArchive(std::string_view passphrase)
    {
        presenter->startExport();
        EXPECT_TRUE(screen().showExportPassPrompt);
        presenter->editExportPassword(passphrase);
        presenter->performExport();
        EXPECT_FALSE(screen().showExportPassPrompt);
        finishWork();
        if (!screen().shareURL)
            return std::nullopt;
        return screen().shareURL->file;
    }

    // Picks `file` for import and waits for the passphrase alert (or the read error).
    void pick(const std::filesystem::path& file)
    {
        presenter->startImport();
        EXPECT_TRUE(screen().showFileImporter);
        presenter->handleImportedFile(std::vector{file});
        EXPECT_FALSE(screen().showFileImporter);
        finishWork();
    }

    void importWith(std::string_view passphrase)
    {
        presenter->editImportPassword(passphrase);
        presenter->performImportWithPassword();
        EXPECT_FALSE(screen().showImportPassPrompt);
        finishWork();
    }

    std::shared_ptr<CountingExecutor> executor;
    VaultScreenFixture fixture;
    std::shared_ptr<VaultScreenPresenter> presenter;
};

class LockedVaultScreenPresenterTest : public VaultScreenPresenterTest {
protected:
    LockedVaultScreenPresenterTest() : VaultScreenPresenterTest(true) {}
};

} // namespace

TEST_F(LockedVaultScreenPresenterTest, TheGateOpensOnlyOnASuccessfulOwnerCheck)
{
    EXPECT_TRUE(screen().gateClosed);
    EXPECT_FALSE(screen().isUnlocked);

    // Closed, nothing behind the gate acts.
    seal("label", "secret");
    presenter->startExport();
    presenter->startImport();
    presenter->wipe();
    EXPECT_TRUE(fixture.vault->notes().empty());
    EXPECT_FALSE(screen().showExportPassPrompt);
    EXPECT_FALSE(screen().showFileImporter);
    EXPECT_FALSE(screen().statusBanner);

    presenter->authenticate();
    EXPECT_TRUE(screen().isAuthenticating);
    presenter->authenticate(); // a second tap while the prompt is up asks nothing more
    EXPECT_EQ(fixture.authenticator->reasons(), std::vector<std::string>{"Unlock Sorvanite ML-KEM-1024 Vault"});
    ASSERT_TRUE(fixture.authenticator->answer({false, "Wrong password."}));
    ASSERT_TRUE(executor->drainUntil([&] { return !screen().isAuthenticating; }));
    EXPECT_EQ(screen().authErrorText, "Authentication failed: Wrong password.");
    EXPECT_TRUE(screen().gateClosed);
    // A failed check is shown in the gate section only, never on the status line.
    EXPECT_FALSE(screen().statusBanner);

    presenter->authenticate();
    ASSERT_TRUE(fixture.authenticator->answer({false, std::nullopt}));
    ASSERT_TRUE(executor->drainUntil([&] { return !screen().isAuthenticating; }));
    EXPECT_EQ(screen().authErrorText, "Authentication failed: User cancelled authentication.");

    presenter->authenticate();
    ASSERT_TRUE(fixture.authenticator->answer({true, std::nullopt}));
    ASSERT_TRUE(executor->drainUntil([&] { return !screen().isAuthenticating; }));
    EXPECT_TRUE(screen().isUnlocked);
    EXPECT_FALSE(screen().gateClosed);
    EXPECT_FALSE(screen().authErrorText);
}

TEST_F(LockedVaultScreenPresenterTest, AnUnavailableOwnerCheckKeepsTheGateClosed)
{
    fixture.authenticator->availability = {false, std::nullopt};
    presenter->authenticate();
    ASSERT_TRUE(executor->drainUntil([&] { return !screen().isAuthenticating; }));
    EXPECT_EQ(screen().authErrorText, "Authentication failed: Device owner authentication is unavailable.");
    EXPECT_TRUE(screen().gateClosed);
    EXPECT_TRUE(fixture.authenticator->reasons().empty());
}

TEST_F(LockedVaultScreenPresenterTest, AppearingOpensTheGateOnlyWhenTheSettingIsOffAndOnlyOnce)
{
    // The setting turned off after this presentation appeared: it appears again (after a dialog,
    // say) without running its appearance a second time, and the gate stays closed.
    fixture.settings->update([](AppSettings& record) { record.requireTouchIDForVault = false; });
    presenter->onAppear();
    EXPECT_FALSE(screen().isUnlocked);
    // The gate is read anew at each drawing: with the setting off nothing is behind it.
    presenter->refresh();
    EXPECT_FALSE(screen().gateClosed);

    // A new presentation with the setting off opens unlocked.
    auto next = fixture.makePresenter();
    next->onAppear();
    EXPECT_TRUE(next->state.get().isUnlocked);
}

TEST_F(VaultScreenPresenterTest, SealsNotesWithTrimmedOrDefaultLabels)
{
    EXPECT_FALSE(screen().gateClosed);
    presenter->editNoteLabel("  API Key \n");
    EXPECT_TRUE(screen().noteSecretIsEmpty);
    presenter->addNote(); // the seal button is disabled while the secret is empty
    EXPECT_TRUE(fixture.vault->notes().empty());

    presenter->editNoteSecret("token-1");
    EXPECT_FALSE(screen().noteSecretIsEmpty);
    presenter->addNote();
    EXPECT_EQ(screen().statusBanner, "Sealed 'API Key' with ML-KEM-1024.");
    EXPECT_EQ(screen().noteLabel, "");
    EXPECT_TRUE(screen().noteSecretIsEmpty);

    seal(" \t ", " "); // a secret of one space is accepted
    EXPECT_EQ(screen().statusBanner, "Sealed 'Secret Note' with ML-KEM-1024.");
    ASSERT_EQ(screen().notes.size(), 2u);
    EXPECT_EQ(VaultScreenPresenter::notesHeader(screen().notes.size()), "Sealed RAM Notes (2)");
    EXPECT_EQ(screen().notes[0].label, "API Key");
    EXPECT_EQ(screen().notes[1].label, "Secret Note");
    EXPECT_EQ(screen().notes[1].timeText.size(), 5u);
    EXPECT_EQ(*fixture.vault->readNote(fixture.vault->notes()[1]), " ");
}

TEST_F(VaultScreenPresenterTest, RevealShowsOneNotesLabelAndTextOrNothing)
{
    seal("A", "alpha secret");
    seal("B", "beta secret");
    presenter->decryptNote(screen().notes[0].id);
    EXPECT_TRUE(screen().revealPaneShown);
    EXPECT_EQ(screen().revealedNoteLabel, "A");
    EXPECT_EQ(presenter->revealedNoteText(), "alpha secret");

    std::string staleId = screen().notes[1].id;
    presenter->decryptNote(staleId);
    EXPECT_EQ(screen().revealedNoteLabel, "B");
    EXPECT_EQ(presenter->revealedNoteText(), "beta secret");

    // The burn replaced the key pair and emptied the notes behind the screen's back: a tap on
    // the row still drawn fails, and the pane shows nothing rather than an old text.
    ASSERT_TRUE(fixture.vault->rotateKeys());
    presenter->decryptNote(staleId);
    EXPECT_FALSE(screen().revealPaneShown);
    EXPECT_FALSE(screen().revealedNoteLabel);
    EXPECT_FALSE(presenter->revealedNoteText());
    ASSERT_TRUE(screen().statusBanner);
    EXPECT_TRUE(screen().statusBanner->starts_with("Decrypt failed: "));
}

TEST_F(VaultScreenPresenterTest, WipeEmptiesTheNotesRotatesTheKeyAndHidesTheRevealPane)
{
    seal("A", "alpha");
    presenter->decryptNote(screen().notes[0].id);
    std::string fingerprint = screen().fingerprintLine;
    EXPECT_TRUE(fingerprint.starts_with("Fingerprint: " + fixture.vault->publicKeyFingerprint().substr(0, 16)));
    EXPECT_TRUE(fingerprint.ends_with("\u2026 (1568 B pubkey)"));

    presenter->wipe();
    EXPECT_EQ(screen().statusBanner, "Vault wiped & ML-KEM-1024 keys rotated.");
    EXPECT_TRUE(screen().notes.empty());
    EXPECT_FALSE(screen().revealPaneShown);
    EXPECT_NE(screen().fingerprintLine, fingerprint);
}

namespace {

// OpenSSL's random source refusing every request while it is in scope. Used on a thread of its
// own, so that no bytes drawn earlier on the thread are at hand.
class RefusingRandomSource {
public:
    RefusingRandomSource()
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        m_saved = RAND_get_rand_method();
        RAND_set_rand_method(&s_refusing);
    }
    ~RefusingRandomSource() { RAND_set_rand_method(m_saved); }
#pragma GCC diagnostic pop
    RefusingRandomSource(const RefusingRandomSource&) = delete;
    RefusingRandomSource& operator=(const RefusingRandomSource&) = delete;

private:
    static int refuse(unsigned char*, int) { return 0; }
    static int ready() { return 1; }
    static inline RAND_METHOD s_refusing{nullptr, refuse, nullptr, nullptr, refuse, ready};
    const RAND_METHOD* m_saved = nullptr;
};

} // namespace

TEST_F(VaultScreenPresenterTest, AFailedKeyGenerationIsReportedInsteadOfTheSuccessText)
{
    seal("A", "alpha");
    std::string fingerprint = fixture.vault->publicKeyFingerprint();
    std::thread([&] {
        RefusingRandomSource refusing;
        presenter->wipe();
    }).join();
    ASSERT_TRUE(screen().statusBanner);
    EXPECT_TRUE(screen().statusBanner->starts_with("Key rotation failed: ")) << *screen().statusBanner;
    EXPECT_GT(screen().statusBanner->size(), std::string_view("Key rotation failed: ").size());
    // The notes are gone, the old key stays.
    EXPECT_TRUE(screen().notes.empty());
    EXPECT_EQ(fixture.vault->publicKeyFingerprint(), fingerprint);
}

TEST_F(VaultScreenPresenterTest, ExportThenImportRestoresTheKeyAndNotesInAnotherVault)
{
    seal("first", "one");
    seal("second", "two \u00e9");
    std::string fingerprint = fixture.vault->publicKeyFingerprint();

    // An empty passphrase is refused by the vault and writes nothing.
    presenter->startExport();
    presenter->performExport();
    finishWork();
    EXPECT_EQ(screen().statusBanner,
              "Export error: A non-empty passphrase is required to export or import a .hxvault file.");
    EXPECT_FALSE(screen().shareURL);
    EXPECT_FALSE(std::filesystem::exists(fixture.temporaryFolder->path() / "sorvanite-backup.hxvault"));

    auto archive = exportArchive("correct horse");
    ASSERT_TRUE(archive);
    EXPECT_EQ(screen().statusBanner, "Encrypted .hxvault ready to save/share.");
    EXPECT_EQ(*archive, fixture.temporaryFolder->path() / "sorvanite-backup.hxvault");
    struct stat info {};
    ASSERT_EQ(::stat(archive->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto firstOffer = screen().shareURL->id;
    presenter->shareSheetClosed();
    EXPECT_FALSE(screen().shareURL);
    // A second export replaces the file and is offered anew.
    ASSERT_TRUE(exportArchive(" "));
    EXPECT_NE(screen().shareURL->id, firstOffer);
    archive = exportArchive("correct horse");
    ASSERT_TRUE(archive);

    // Into another vault, through another presentation.
    VaultScreenFixture other(executor, false);
    presenter = other.makePresenter();
    presenter->onAppear();
    ASSERT_TRUE(fixture.vault->notes().size() == 2);
    ASSERT_TRUE(other.vault->rotateKeys());
    presenter->editNoteSecret("kept");
    presenter->addNote();
    presenter->decryptNote(screen().notes[0].id);
    std::string otherFingerprint = other.vault->publicKeyFingerprint();

    pick(*archive);
    ASSERT_TRUE(screen().showImportPassPrompt);
    importWith("wrong horse");
    ASSERT_TRUE(screen().statusBanner);
    EXPECT_TRUE(screen().statusBanner->starts_with("Import failed: ")) << *screen().statusBanner;
    EXPECT_EQ(other.vault->publicKeyFingerprint(), otherFingerprint);
    EXPECT_EQ(other.vault->notes().size(), 1u);
    // The pending bytes are gone: another attempt starts with a new pick.
    presenter->performImportWithPassword();
    EXPECT_FALSE(screen().archiveWorkInProgress);

    pick(*archive);
    importWith("correct horse");
    EXPECT_EQ(screen().statusBanner, "Imported .hxvault (2 notes).");
    EXPECT_EQ(other.vault->publicKeyFingerprint(), fingerprint);
    EXPECT_FALSE(screen().revealPaneShown);
    ASSERT_EQ(screen().notes.size(), 2u);
    EXPECT_EQ(screen().notes[1].label, "second");
    EXPECT_EQ(*other.vault->readNote(other.vault->notes()[1]), "two \u00e9");
    EXPECT_EQ(screen().fingerprintLine.substr(13, 16), fingerprint.substr(0, 16));
}

TEST_F(VaultScreenPresenterTest, CancellingTheAlertsForgetsThePassphraseAndThePickedBytes)
{
    auto archive = exportArchive("pass");
    ASSERT_TRUE(archive);
    presenter->startExport();
    presenter->editExportPassword("typed");
    presenter->cancelExport();
    EXPECT_FALSE(screen().showExportPassPrompt);
    // Opened again, the alert starts empty: exporting now is refused as an empty passphrase.
    presenter->startExport();
    presenter->performExport();
    finishWork();
    EXPECT_EQ(screen().statusBanner,
              "Export error: A non-empty passphrase is required to export or import a .hxvault file.");

    pick(*archive);
    presenter->editImportPassword("pass");
    presenter->cancelImport();
    EXPECT_FALSE(screen().showImportPassPrompt);
    presenter->performImportWithPassword();
    EXPECT_FALSE(screen().archiveWorkInProgress);
}

TEST_F(VaultScreenPresenterTest, PickedFilesThatCannotBeReadAreReported)
{
    auto folder = fixture.directory.path();
    auto large = folder / "large.hxvault";
    {
        std::ofstream(large).put('{');
    }
    std::filesystem::resize_file(large, 32 * 1024 * 1024 + 1);
    auto fifo = folder / "fifo.hxvault";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::filesystem::path file;
        std::string expected;
    };
    for (const auto& [file, expected] : std::vector<Case>{
             {large, "Could not read file: file too large"},
             {folder, "Could not read file: Is a directory"},
             {fifo, "Could not read file: not a regular file"},
             {folder / "missing.hxvault", "Could not read file: No such file or directory"},
         }) {
        pick(file);
        ASSERT_TRUE(screen().statusBanner) << file;
        EXPECT_TRUE(screen().statusBanner->starts_with(expected)) << *screen().statusBanner;
        EXPECT_FALSE(screen().showImportPassPrompt) << file;
    }

    // Exactly at the limit the file is read (and only the passphrase can then refuse it).
    std::filesystem::resize_file(large, 32 * 1024 * 1024);
    pick(large);
    EXPECT_TRUE(screen().showImportPassPrompt);

    presenter->cancelImport();
    presenter->handleImportedFile(std::unexpected(std::string("The portal is not available")));
    EXPECT_EQ(screen().statusBanner, "Import cancelled: The portal is not available");
    presenter->handleImportedFile(std::vector<std::filesystem::path>{});
    EXPECT_EQ(screen().statusBanner, "Import cancelled: The portal is not available");
    EXPECT_FALSE(screen().archiveWorkInProgress);
}

TEST_F(VaultScreenPresenterTest, AResultAfterThePresenterIsGoneWritesNothing)
{
    // An export whose screen closed: no file, no state.
    presenter->startExport();
    presenter->editExportPassword("passphrase");
    presenter->performExport();
    ASSERT_TRUE(screen().archiveWorkInProgress);
    std::weak_ptr<VaultScreenPresenter> gone = presenter;
    presenter.reset();
    ASSERT_TRUE(gone.expired());
    ASSERT_TRUE(executor->drainUntil([&] { return executor->posted() == 1; }));
    executor->drain();
    EXPECT_FALSE(std::filesystem::exists(fixture.temporaryFolder->path() / "sorvanite-backup.hxvault"));

    // An import whose screen closed still replaces the vault's contents: closing cancels nothing.
    VaultScreenFixture source(executor, false);
    ASSERT_TRUE(source.vault->addNote("from the archive", "text"));
    auto bytes = source.vault->exportEncryptedVault("passphrase");
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(fixture.temporaryFolder->writeFile("in.hxvault", *bytes));
    presenter = fixture.makePresenter();
    presenter->onAppear();
    pick(fixture.temporaryFolder->path() / "in.hxvault");
    presenter->editImportPassword("passphrase");
    presenter->performImportWithPassword();
    presenter.reset();
    ASSERT_TRUE(executor->drainUntil([&] { return executor->posted() == 3; }));
    executor->drain();
    EXPECT_EQ(fixture.vault->publicKeyFingerprint(), source.vault->publicKeyFingerprint());
    ASSERT_EQ(fixture.vault->notes().size(), 1u);

    // An owner check answered after the screen closed.
    auto locked = VaultScreenFixture(executor, true);
    presenter = locked.makePresenter();
    presenter->authenticate();
    presenter.reset();
    ASSERT_TRUE(locked.authenticator->answer({true, std::nullopt}));
    executor->drain();
}

TEST_F(VaultScreenPresenterTest, PeerMessagesSealToAPastedKeyAndOpenWithTheVaultsKey)
{
    presenter->copyMyPublicKey();
    EXPECT_EQ(screen().statusBanner, "Copied ML-KEM-1024 public key.");
    ASSERT_EQ(fixture.pasteboard->copied.size(), 1u);
    std::string key = fixture.pasteboard->copied[0];
    EXPECT_EQ(key, screen().shareablePublicKey);
    EXPECT_TRUE(key.starts_with("sorvanite-mlkem1024-pk1:"));

    // With the prefix and line breaks, or without the prefix: both seal.
    std::string broken = key.substr(0, 100) + "\n" + key.substr(100, 400) + "\r\n  " + key.substr(500) + "\n";
    presenter->editPeerPlaintext("hello peer");
    EXPECT_FALSE(screen().peerPlaintextIsEmpty);
    presenter->editPeerRecipientPubKey(broken);
    presenter->sealForPeer();
    EXPECT_EQ(screen().statusBanner, "Message sealed with recipient's ML-KEM-1024 key.");
    std::string first = screen().peerSealedJSON;
    presenter->editPeerRecipientPubKey(key.substr(std::string_view("sorvanite-mlkem1024-pk1:").size()));
    presenter->sealForPeer();
    EXPECT_NE(screen().peerSealedJSON, first);
    EXPECT_LT(first.find("\"algorithm\""), first.find("\"ciphertextBase64\""));
    EXPECT_LT(first.find("\"createdAt\""), first.find("\"encapsulatedKeyBase64\""));

    presenter->copySealedJSON();
    EXPECT_EQ(screen().statusBanner, "Copied sealed peer message JSON.");
    EXPECT_EQ(fixture.pasteboard->copied.back(), screen().peerSealedJSON);

    // A malformed key keeps the earlier box.
    std::string kept = screen().peerSealedJSON;
    presenter->editPeerRecipientPubKey("sorvanite-mlkem1024-pk1:AAAA");
    presenter->sealForPeer();
    EXPECT_EQ(screen().statusBanner, "Peer seal failed: Invalid Sorvanite ML-KEM-1024 public key format.");
    EXPECT_EQ(screen().peerSealedJSON, kept);

    presenter->editPeerIncomingJSON("  " + first + "\n");
    presenter->openPeerMessage();
    EXPECT_EQ(screen().statusBanner, "Peer message decapsulated successfully.");
    EXPECT_EQ(presenter->peerDecryptedText(), "hello peer");
    EXPECT_FALSE(screen().peerDecryptedTextIsEmpty);

    // A box with another algorithm label, then one sealed to the key before a wipe.
    std::string foreign = first;
    foreign.replace(foreign.find("ML-KEM-1024 + HKDF"), 11, "RSA-OAEP-XY");
    presenter->editPeerIncomingJSON(foreign);
    presenter->openPeerMessage();
    EXPECT_EQ(screen().statusBanner, "Decapsulate failed: Invalid .hxvault format: Unsupported sealed box algorithm "
                                     "'RSA-OAEP-XY + HKDF-SHA512 + AES-256-GCM'");
    presenter->wipe();
    presenter->editPeerIncomingJSON(first);
    presenter->openPeerMessage();
    ASSERT_TRUE(screen().statusBanner);
    EXPECT_TRUE(screen().statusBanner->starts_with("Decapsulate failed: "));
    EXPECT_EQ(presenter->peerDecryptedText(), "hello peer");
}

TEST_F(LockedVaultScreenPresenterTest, TheGateHoldsBackOnlyTheOpeningOfPeerMessages)
{
    presenter->selectSection(VaultScreenPresenter::peerSection);
    presenter->editPeerPlaintext("to myself");
    presenter->editPeerRecipientPubKey(screen().shareablePublicKey);
    presenter->sealForPeer();
    EXPECT_EQ(screen().statusBanner, "Message sealed with recipient's ML-KEM-1024 key.");
    presenter->editPeerIncomingJSON(screen().peerSealedJSON);
    presenter->openPeerMessage();
    EXPECT_TRUE(presenter->peerDecryptedText().empty());
    EXPECT_EQ(screen().statusBanner, "Message sealed with recipient's ML-KEM-1024 key.");
    // The status line stays when the segment changes.
    presenter->selectSection(VaultScreenPresenter::notesSection);
    EXPECT_EQ(screen().statusBanner, "Message sealed with recipient's ML-KEM-1024 key.");
}
