/*
 * Pins the exact wording of vault errors, so a changed message fails here. A table pairs error
 * values with their full text, and each pair is checked both directly and through VaultFailure. A
 * second test wraps crypto and JSON errors and checks that they keep their own text and type.
 */
#include "vault/HxVaultError.h"
#include "vault/VaultFailure.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

TEST(HxVaultError, DescriptionsOfEveryCase)
{
    // Numeric codes keep their sign, and caller-supplied detail follows the prefix verbatim:
    // "Unsupported KDF 'x'" gains no closing full stop.
    const std::pair<HxVaultError, std::string_view> cases[] = {
        {HxVaultError::keyDerivationFailed(-4300), "PBKDF2 key derivation failed (code -4300)."},
        {HxVaultError::keyDerivationFailed(7), "PBKDF2 key derivation failed (code 7)."},
        {HxVaultError::unsupportedVaultVersion(4), "Unsupported .hxvault format version (4)."},
        {HxVaultError::unsupportedVaultVersion(-1), "Unsupported .hxvault format version (-1)."},
        {HxVaultError::invalidVaultFormat("Unsupported KDF 'x'"), "Invalid .hxvault format: Unsupported KDF 'x'"},
        {HxVaultError::authenticationFailed("User cancelled authentication."),
         "Authentication failed: User cancelled authentication."},
        {HxVaultError::invalidBase64(), "Corrupt base64 encoding in sealed payload."},
        {HxVaultError::missingCombinedCiphertext(), "AES-GCM combined representation was unavailable."},
        {HxVaultError::invalidRecipientPublicKey(), "Invalid Sorvanite ML-KEM-1024 public key format."},
        {HxVaultError::emptyPassword(), "A non-empty passphrase is required to export or import a .hxvault file."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
        // Wrapping must not add a prefix or reword the text.
        EXPECT_EQ(VaultFailure(error).description(), text);
    }
}

TEST(HxVaultError, FailuresOfOtherLayersKeepTheirOwnText)
{
    VaultFailure crypto(CryptoError{CryptoError::Code::authenticationFailed, "AES-GCM tag mismatch"});
    EXPECT_EQ(crypto.description(), "AES-GCM tag mismatch");
    // HxVaultError also has an authenticationFailed case, so a tag mismatch must not turn into
    // that one.
    EXPECT_FALSE(crypto.vaultError());
    ASSERT_TRUE(crypto.cryptoError());

    VaultFailure json(JsonDecodingError(JsonDecodingError::Kind::keyNotFound, "createdAt", "required member is missing"));
    // The member name and the message are joined with a colon and a space.
    EXPECT_EQ(json.description(), "createdAt: required member is missing");
    EXPECT_TRUE(json.decodingError());
}

} // namespace
} // namespace sorvanite
