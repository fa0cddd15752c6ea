/*
 * Turns a tunnel error into the text for the user, picking the wording by the error's case and
 * adding its stored message or pins.
 */
#include "tunnel/QuantumVPNError.h"

#include "base/UnicodeText.h"

namespace sorvanite {
namespace {

// The first 16 user-visible characters and an ellipsis (U+2026), also after a shorter value.
std::string pinExcerpt(const std::string& value)
{
    return UnicodeText::graphemePrefix(value, 16) + "\u2026";
}

} // namespace

std::string QuantumVPNError::errorDescription() const
{
    // There is no default label, so a compiler can warn when a new case has no text; the empty
    // string at the end covers a value outside the enumeration.
    switch (m_case) {
    case Case::invalidProfile:
        return "Invalid Quantum Tunnel profile: " + m_message;
    case Case::fingerprintMismatch:
        return "Server public-key fingerprint pin mismatch! Expected " + pinExcerpt(m_message) + ", got " +
               pinExcerpt(m_actual);
    case Case::handshakeFailed:
        return "HxTPv1 handshake failed: " + m_message;
    case Case::proxyStartFailed:
        return "Quantum loopback proxy failed: " + m_message;
    case Case::commandFailed:
        // This message is passed on bare, with no prefix in front.
        return m_message;
    case Case::frameAuthenticationFailed:
        return "HxTPv1 frame authentication or sequence check failed.";
    case Case::scriptNotFound:
        return "Bundled hx-vpn.sh script was not found inside the application bundle.";
    }
    return {};
}

} // namespace sorvanite
