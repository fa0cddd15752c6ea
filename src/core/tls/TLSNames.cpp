/*
 * Turns TLS code points into display text through fixed switches. Codes without an entry fall back
 * to their hexadecimal value by way of hex16(), so an unknown code still gives readable text.
 */
#include "tls/TLSNames.h"

#include <cstdio>

namespace sorvanite::TLSNames {

std::string hex16(std::uint16_t code)
{
    // "0x1301" takes six characters and the terminating NUL, seven of the eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return text;
}

std::string hex8(std::uint8_t value)
{
    // Two digits and the NUL fill three of the four bytes; 10 gives "0A".
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

std::string ciphersuite(std::uint16_t code)
{
    switch (code) {
    case 0x1301:
        return "TLS_AES_128_GCM_SHA256";
    case 0x1302:
        return "TLS_AES_256_GCM_SHA384";
    case 0x1303:
        return "TLS_CHACHA20_POLY1305_SHA256";
    case 0xC02B:
        return "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256";
    case 0xC02F:
        return "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256";
    default:
        return hex16(code);
    }
}

NamedGroupInfo namedGroup(std::uint16_t code)
{
    switch (code) {
    case 0x0017:
        return {"secp256r1 (Classical)", false};
    case 0x0018:
        return {"secp384r1 (Classical)", false};
    case 0x0019:
        return {"secp521r1 (Classical)", false};
    case 0x001D:
        return {"X25519 (Classical)", false};
    case 0x11EB:
        return {"SecP256r1MLKEM768", true};
    case 0x11EC:
        return {"X25519MLKEM768", true};
    case 0x11ED:
        return {"SecP384r1MLKEM1024", true};
    case 0x6399:
        return {"X25519Kyber768Draft00", true};
    default:
        // An unlisted group counts as classical, so a new hybrid group needs its own case to be
        // flagged as post-quantum.
        return {"Group " + hex16(code), false};
    }
}

std::string version(std::uint16_t code)
{
    switch (code) {
    case 0x0301:
        return "TLS 1.0";
    case 0x0302:
        return "TLS 1.1";
    case 0x0303:
        return "TLS 1.2";
    case 0x0304:
        return "TLS 1.3";
    default:
        // For example, 0x0300 gives "TLS (0x0300)".
        return "TLS (" + hex16(code) + ")";
    }
}

} // namespace sorvanite::TLSNames
