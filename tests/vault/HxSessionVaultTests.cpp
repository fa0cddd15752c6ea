/*
 * Exercises a vault's notes, its key changes, the public-key fingerprint, the inventory text and
 * the owner check. Two scripted helpers drive paths that real services make hard to reach: one
 * takes the place of OpenSSL's random source and refuses requests from a chosen point on, the
 * other answers the owner check with prepared outcomes. The random source is replaced for the
 * whole process, so it stays installed only while addNote runs on a short-lived thread, and the
 * vault is used again only after that thread has been joined.
 */
#include "base/Base64.h"
#include "base/Hex.h"
#include "crypto/Sha256.h"
#include "vault/HxSessionVault.h"
#include "vault/MakeVault.h"

#include <atomic>
#include <climits>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <set>
#include <thread>

namespace sorvanite {
namespace {

using test::makeVault;

TEST(HxSessionVault, NotesKeepTheirOrderAndReadBack)
{
    auto vault = makeVault();
    EXPECT_TRUE(vault.notes().empty());
    auto empty = vault.addNote("", "");
    auto second = vault.addNote("bank", "PIN 1234");
    auto third = vault.addNote("d\u00E9j\u00E0", "\u00FCber \U0001F510");
    ASSERT_TRUE(empty && second && third);
    ASSERT_EQ(vault.notes().size(), 3u);
    EXPECT_EQ(vault.notes()[0].label, "");
    EXPECT_EQ(vault.notes()[1].label, "bank");
    EXPECT_EQ(vault.notes()[2].label, "d\u00E9j\u00E0");
    std::set<std::string> ids;
    for (const auto& note : vault.notes())
        ids.insert(note.id.string());
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(*vault.readNote(vault.notes()[0]), "");
    EXPECT_EQ(*vault.readNote(*second), "PIN 1234");
    EXPECT_EQ(*vault.readNote(vault.notes()[2]), "\u00FCber \U0001F510");
}

TEST(HxSessionVault, ReadingReplacesInvalidUtf8)
{
    auto vault = makeVault();
    // None of the three bytes fits a valid character here: FF and C0 never occur in UTF-8, and AF
    // is a continuation byte without a lead. Each becomes its own U+FFFD.
    auto box = vault.seal(asBytes("ok \xFF\xC0\xAF end"));
    ASSERT_TRUE(box);
    // The note is built by hand and is not in the vault's list; readNote needs only its box and
    // the vault's key.
    HxVaultNote note{Uuid::random(), "raw", *box};
    EXPECT_EQ(*vault.readNote(note), "ok \uFFFD\uFFFD\uFFFD end");
}

TEST(HxSessionVault, WipeAndRotateEmptyTheNotesAndReplaceTheKey)
{
    for (bool useWipe : {true, false}) {
        auto vault = makeVault();
        // A copy, since the vault's own list is emptied below.
        auto kept = *vault.addNote("old", "old secret");
        auto fingerprint = vault.publicKeyFingerprint();
        auto keyText = vault.shareablePublicKeyString();

        auto result = useWipe ? vault.wipe() : vault.rotateKeys();
        ASSERT_TRUE(result);
        EXPECT_TRUE(vault.notes().empty());
        EXPECT_NE(vault.publicKeyFingerprint(), fingerprint);
        EXPECT_NE(vault.shareablePublicKeyString(), keyText);
        // The old box was encapsulated to the previous key. Decapsulating with the new one yields
        // an unrelated secret without an error, and the cipher's tag check then fails.
        auto stale = vault.readNote(kept);
        ASSERT_FALSE(stale);
        ASSERT_TRUE(stale.error().cryptoError());
        EXPECT_EQ(stale.error().cryptoError()->code, CryptoError::Code::authenticationFailed);

        ASSERT_TRUE(vault.addNote("new", "fresh"));
        EXPECT_EQ(*vault.readNote(vault.notes()[0]), "fresh");
    }
}

// OpenSSL's random source replaced for the scope: it delivers the first `failFrom` requests
// (with bytes that are fine for a test, not for keys) and refuses every one after them.
class ScriptedRandomSource {
public:
    explicit ScriptedRandomSource(int failFrom)
    {
        // The counts are reset before the method is installed, so the first request already sees
        // them. They are static because OpenSSL's callbacks carry no object pointer, so only one
        // instance may live at a time. s_counter is left running, so that later instances do not
        // start over with the same bytes.
        s_failFrom = failFrom;
        s_requests = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        m_previous = RAND_get_rand_method();
        RAND_set_rand_method(&s_method);
#pragma GCC diagnostic pop
    }
    ~ScriptedRandomSource()
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        RAND_set_rand_method(m_previous);
#pragma GCC diagnostic pop
    }
    ScriptedRandomSource(const ScriptedRandomSource&) = delete;
    ScriptedRandomSource& operator=(const ScriptedRandomSource&) = delete;

    int requests() const { return s_requests; }

private:
    static int bytes(unsigned char* out, int count)
    {
        // Refused requests are counted too. With failFrom 2, requests 0 and 1 are served, while 2
        // and later return 0, OpenSSL's sign of failure.
        if (s_requests++ >= s_failFrom)
            return 0;
        // Gives 13, 180, 91 and so on modulo 256. As 167 is odd, 256 successive bytes are all
        // different.
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(s_counter++ * 167 + 13);
        return 1;
    }
    static int status() { return 1; }

    static inline std::atomic<int> s_failFrom = 0;
    static inline std::atomic<int> s_requests = 0;
    static inline std::atomic<unsigned> s_counter = 0;
    // The slots are seed, bytes, cleanup, add, pseudorand and status; both generating slots go to
    // the same function, so that either kind of request is counted.
    static inline RAND_METHOD s_method{nullptr, bytes, nullptr, nullptr, bytes, status};
    const RAND_METHOD* m_previous = nullptr;
};

// Every random draw of adding a note (encapsulation, nonce, the note's identifier) may fail; each
// failure is reported as a value and adds nothing, none is thrown.
TEST(HxSessionVault, AddingANoteReportsEveryRandomFailure)
{
    auto vault = makeVault();
    // Each time on a thread of its own, so that no random bytes drawn earlier are at hand.
    auto addNoteFailingFrom = [&](int failFrom, int* requests) {
        // The starting value is a vault error, while the failures expected below are crypto
        // errors, so a run that never assigns the result cannot pass for one of them.
        VaultResult<HxVaultNote> result = std::unexpected(HxVaultError::emptyPassword());
        std::thread([&] {
            ScriptedRandomSource source(failFrom);
            // An exception leaving a thread's function would end the process through
            // std::terminate, so it is turned into a test failure here.
            try {
                result = vault.addNote("label", "text");
            } catch (const std::exception& error) {
                ADD_FAILURE() << "addNote threw with the random source failing from request " << failFrom << ": "
                              << error.what();
            }
            if (requests)
                *requests = source.requests();
        }).join();
        return result;
    };

    int requests = 0;
    // First a run that refuses nothing, to count the requests; then one run for each position from
    // which they can fail. With three requests the loop uses failFrom 0, 1 and 2. The counting run
    // leaves one note, and the size must stay at 1 through the failures.
    auto added = addNoteFailingFrom(INT_MAX, &requests);
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_GE(requests, 3);
    ASSERT_EQ(vault.notes().size(), 1u);
    for (int failFrom = 0; failFrom < requests; ++failFrom) {
        auto result = addNoteFailingFrom(failFrom, nullptr);
        ASSERT_FALSE(result) << "random source failing from request " << failFrom;
        ASSERT_TRUE(result.error().cryptoError()) << result.error().description();
        EXPECT_EQ(result.error().cryptoError()->code, CryptoError::Code::randomFailure);
        EXPECT_EQ(vault.notes().size(), 1u);
    }
    EXPECT_TRUE(vault.addNote("after", "all is well again"));
}

// The fingerprint is worked out whenever the key pair changes, so reading it cannot fail.
static_assert(noexcept(std::declval<const HxSessionVault&>().publicKeyFingerprint()));

TEST(HxSessionVault, FingerprintFollowsTheKeyPair)
{
    auto vault = makeVault();
    // Works the fingerprint out independently: the key text without its prefix, decoded, hashed
    // with SHA-256 and written in hex. It reads vault at each call, so it follows rotation and
    // import.
    auto fingerprintOfKeyText = [&] {
        auto raw = Base64::decode(vault.shareablePublicKeyString().substr(HxSessionVault::publicKeyPrefix.size()));
        return Hex::encode(*Sha256::hash(*raw));
    };
    EXPECT_EQ(vault.publicKeyFingerprint(), fingerprintOfKeyText());
    std::string first = vault.publicKeyFingerprint();

    ASSERT_TRUE(vault.rotateKeys());
    EXPECT_NE(vault.publicKeyFingerprint(), first);
    EXPECT_EQ(vault.publicKeyFingerprint(), fingerprintOfKeyText());

    auto other = makeVault();
    auto archive = other.exportEncryptedVault("p");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(vault.importEncryptedVault(*archive, "p"));
    EXPECT_EQ(vault.publicKeyFingerprint(), other.publicKeyFingerprint());
    EXPECT_EQ(vault.publicKeyFingerprint(), fingerprintOfKeyText());
}

TEST(HxSessionVault, InventoryKeepsItsSixLinesAndNamesTheRealStack)
{
    std::string inventory = HxSessionVault::cryptographicInventory();
    // Five newlines and none at the end make six lines.
    EXPECT_EQ(std::count(inventory.begin(), inventory.end(), '\n'), 5);
    EXPECT_FALSE(inventory.ends_with("\n"));
    EXPECT_EQ(inventory.find("Apple"), std::string::npos);
    EXPECT_EQ(inventory.find("CommonCrypto"), std::string::npos);
    for (const char* expected : {"FIPS 203", "HKDF-SHA512", "AES-256-GCM", "PBKDF2-HMAC-SHA512, 210,000 iterations",
                                 "X25519MLKEM768", "0x11EC", "1568 B pubkey"})
        EXPECT_NE(inventory.find(expected), std::string::npos) << expected;
    EXPECT_EQ(HxSessionVault::pbkdf2Iterations, 210000u);
}

// An owner check that answers as told, possibly more than once.
class ScriptedAuthenticator final : public OwnerAuthenticator {
public:
    Availability availability{true, std::nullopt};
    std::vector<Outcome> answers;
    std::string lastReason;

    Availability canEvaluate() override { return availability; }
    // Answers before returning, once for each prepared outcome; with no answers, completion is not
    // called at all.
    void evaluate(const std::string& reason, Completion completion) override
    {
        lastReason = reason;
        for (const auto& answer : answers)
            completion(answer);
    }
};

TEST(HxSessionVault, OwnerGateMapsEveryOutcome)
{
    struct Case {
        const char* name;
        OwnerAuthenticator::Availability availability;
        std::vector<OwnerAuthenticator::Outcome> answers;
        std::optional<std::string> expectedFailure; // none: success
    };
    const auto available = OwnerAuthenticator::Availability{true, std::nullopt};
    const auto unavailable = [](std::optional<std::string> reason) {
        return OwnerAuthenticator::Availability{false, std::move(reason)};
    };
    // The unavailable rows have no answers, so their error must come from the availability check.
    // The last row answers twice, and the first answer has to win.
    const Case cases[] = {
        {"success", available, {{true, {}}}, std::nullopt},
        {"wrong password", available, {{false, "Authentication failure"}},
         "Authentication failed: Authentication failure"},
        {"cancelled", available, {{false, std::nullopt}}, "Authentication failed: User cancelled authentication."},
        {"unavailable with reason", unavailable("No password is set for this account"), {},
         "Authentication failed: No password is set for this account"},
        {"unavailable", unavailable(std::nullopt), {},
         "Authentication failed: Device owner authentication is unavailable."},
        {"answered twice", available, {{true, {}}, {false, "late"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedAuthenticator authenticator;
        authenticator.availability = c.availability;
        authenticator.answers = c.answers;
        int calls = 0;
        // A default std::expected<void, ...> is a success, so only the call count shows that the
        // completion ran in the success rows.
        std::expected<void, HxVaultError> result;
        HxSessionVault::authenticateUser(authenticator, "Unlock the vault", [&](auto outcome) {
            ++calls;
            result = outcome;
        });
        EXPECT_EQ(calls, 1) << c.name;
        if (c.expectedFailure) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().kind(), HxVaultError::Case::authenticationFailed);
            EXPECT_EQ(result.error().errorDescription(), *c.expectedFailure) << c.name;
        } else {
            EXPECT_TRUE(result) << c.name;
            EXPECT_EQ(authenticator.lastReason, "Unlock the vault");
        }
    }
}

} // namespace
} // namespace sorvanite
