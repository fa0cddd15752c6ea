/*
 * Represents a failure as a case with one number and one text, of which a case uses at most one.
 * The constructor is private, so new errors are made through the named factories, which set the
 * unused fields to 0 and an empty string. That lets the defaulted comparison treat two errors of
 * the same case and payload as equal.
 */
#pragma once

#include <cstdint>
#include <string>

namespace sorvanite {

// The errors of the encrypted store (vault, archive, bookmarks), each with the text the user sees.
class HxVaultError {
public:
    enum class Case {
        keyDerivationFailed,
        unsupportedVaultVersion,
        invalidVaultFormat,
        authenticationFailed,
        invalidBase64,
        missingCombinedCiphertext,
        invalidRecipientPublicKey,
        emptyPassword,
    };

    // The 32-bit status widens to the 64-bit field without loss, sign included, so it can share
    // that field with the version: a status of -1 reads back as -1 from number().
    static HxVaultError keyDerivationFailed(std::int32_t status) { return {Case::keyDerivationFailed, status, {}}; }
    static HxVaultError unsupportedVaultVersion(std::int64_t version) { return {Case::unsupportedVaultVersion, version, {}}; }
    static HxVaultError invalidVaultFormat(std::string text) { return {Case::invalidVaultFormat, 0, std::move(text)}; }
    static HxVaultError authenticationFailed(std::string text) { return {Case::authenticationFailed, 0, std::move(text)}; }
    static HxVaultError invalidBase64() { return {Case::invalidBase64, 0, {}}; }
    static HxVaultError missingCombinedCiphertext() { return {Case::missingCombinedCiphertext, 0, {}}; }
    static HxVaultError invalidRecipientPublicKey() { return {Case::invalidRecipientPublicKey, 0, {}}; }
    static HxVaultError emptyPassword() { return {Case::emptyPassword, 0, {}}; }

    Case kind() const { return m_case; }
    // The status or version carried by keyDerivationFailed and unsupportedVaultVersion.
    std::int64_t number() const { return m_number; }
    // The text carried by invalidVaultFormat and authenticationFailed.
    const std::string& text() const { return m_text; }

    std::string errorDescription() const;

    bool operator==(const HxVaultError&) const = default;

private:
    HxVaultError(Case kind, std::int64_t number, std::string text)
        : m_case(kind)
        , m_number(number)
        , m_text(std::move(text))
    {
    }

    Case m_case;
    std::int64_t m_number;
    std::string m_text;
};

} // namespace sorvanite
