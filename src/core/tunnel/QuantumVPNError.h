#pragma once

#include <string>

namespace sorvanite {

// The tunnel's own errors, each with the text the user sees (after its fixed prefix).
class QuantumVPNError {
public:
    enum class Case {
        invalidProfile,
        fingerprintMismatch,
        handshakeFailed,
        proxyStartFailed,
        commandFailed,
        frameAuthenticationFailed,
        scriptNotFound,
    };

    static QuantumVPNError invalidProfile(std::string message) { return {Case::invalidProfile, std::move(message), {}}; }
    static QuantumVPNError fingerprintMismatch(std::string expected, std::string actual)
    {
        return {Case::fingerprintMismatch, std::move(expected), std::move(actual)};
    }
    static QuantumVPNError handshakeFailed(std::string message) { return {Case::handshakeFailed, std::move(message), {}}; }
    static QuantumVPNError proxyStartFailed(std::string message) { return {Case::proxyStartFailed, std::move(message), {}}; }
    static QuantumVPNError commandFailed(std::string message) { return {Case::commandFailed, std::move(message), {}}; }
    static QuantumVPNError frameAuthenticationFailed() { return {Case::frameAuthenticationFailed, {}, {}}; }
    static QuantumVPNError scriptNotFound() { return {Case::scriptNotFound, {}, {}}; }

    Case kind() const { return m_case; }
    // The message of the cases that carry one; the expected pin for fingerprintMismatch.
    const std::string& message() const { return m_message; }
    // The computed fingerprint of fingerprintMismatch.
    const std::string& actual() const { return m_actual; }

    // "Invalid Quantum Tunnel profile: ...", "HxTPv1 handshake failed: ..." and the other texts.
    std::string errorDescription() const;

    bool operator==(const QuantumVPNError&) const = default;

private:
    QuantumVPNError(Case kind, std::string message, std::string actual)
        : m_case(kind)
        , m_message(std::move(message))
        , m_actual(std::move(actual))
    {
    }

    Case m_case;
    std::string m_message;
    std::string m_actual;
};

} // namespace sorvanite
