/*
 * Builds the sentence shown to the user from the stored case, filling in the number or text only
 * for the four cases that carry one.
 */
#include "vault/HxVaultError.h"

namespace sorvanite {

std::string HxVaultError::errorDescription() const
{
    switch (m_case) {
    case Case::keyDerivationFailed:
        return "PBKDF2 key derivation failed (code " + std::to_string(m_number) + ").";
    case Case::unsupportedVaultVersion:
        return "Unsupported .hxvault format version (" + std::to_string(m_number) + ").";
    case Case::invalidVaultFormat:
        return "Invalid .hxvault format: " + m_text;
    case Case::authenticationFailed:
        return "Authentication failed: " + m_text;
    case Case::invalidBase64:
        return "Corrupt base64 encoding in sealed payload.";
    case Case::missingCombinedCiphertext:
        return "AES-GCM combined representation was unavailable.";
    case Case::invalidRecipientPublicKey:
        return "Invalid Sorvanite ML-KEM-1024 public key format.";
    case Case::emptyPassword:
        return "A non-empty passphrase is required to export or import a .hxvault file.";
    }
    // The switch has no default, so a compiler can warn when a new case lacks a sentence; only a
    // value outside the enumerators gets here.
    return {};
}

} // namespace sorvanite
