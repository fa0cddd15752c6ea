#include "base/Base64.h"
#include "vault/HxSessionVault.h"
#include "vault/MakeVault.h"

#include <gtest/gtest.h>
#include <set>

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
    auto box = vault.seal(asBytes("ok \xFF\xC0\xAF end"));
    ASSERT_TRUE(box);
    HxVaultNote note{Uuid::random(), "raw", *box};
    EXPECT_EQ(*vault.readNote(note), "ok \uFFFD\uFFFD\uFFFD end");
}

TEST(HxSessionVault, WipeAndRotateEmptyTheNotesAndReplaceTheKey)
{
    for (bool useWipe : {true, false}) {
        auto vault = makeVault();
        auto kept = *vault.addNote("old", "old secret");
        auto fingerprint = vault.publicKeyFingerprint();
        auto keyText = vault.shareablePublicKeyString();

        auto result = useWipe ? vault.wipe() : vault.rotateKeys();
        ASSERT_TRUE(result);
        EXPECT_TRUE(vault.notes().empty());
        EXPECT_NE(vault.publicKeyFingerprint(), fingerprint);
        EXPECT_NE(vault.shareablePublicKeyString(), keyText);
        auto stale = vault.readNote(kept);
        ASSERT_FALSE(stale);
        ASSERT_TRUE(stale.error().cryptoError());
        EXPECT_EQ(stale.error().cryptoError()->code, CryptoError::Code::authenticationFailed);

        ASSERT_TRUE(vault.addNote("new", "fresh"));
        EXPECT_EQ(*vault.readNote(vault.notes()[0]), "fresh");
    }
}

TEST(HxSessionVault, InventoryKeepsItsSixLinesAndNamesTheRealStack)
{
    std::string inventory = HxSessionVault::cryptographicInventory();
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
    const Case cases[] = {
        {"success", {true, {}}, {{true, {}}}, std::nullopt},
        {"wrong password", {true, {}}, {{false, "Authentication failure"}},
         "Authentication failed: Authentication failure"},
        {"cancelled", {true, {}}, {{false, std::nullopt}}, "Authentication failed: User cancelled authentication."},
        {"unavailable with reason", {false, "No password is set for this account"}, {},
         "Authentication failed: No password is set for this account"},
        {"unavailable", {false, std::nullopt}, {},
         "Authentication failed: Device owner authentication is unavailable."},
        {"answered twice", {true, {}}, {{true, {}}, {false, "late"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedAuthenticator authenticator;
        authenticator.availability = c.availability;
        authenticator.answers = c.answers;
        int calls = 0;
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
