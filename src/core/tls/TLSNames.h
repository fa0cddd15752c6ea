#pragma once

#include <cstdint>
#include <string>

// The names that the inspector shows for TLS code points.
namespace sorvanite::TLSNames {

struct NamedGroupInfo {
    std::string name;
    bool isPostQuantum = false;

    bool operator==(const NamedGroupInfo&) const = default;
};

// "TLS_AES_128_GCM_SHA256" and the four other suites that the ClientHello offers; any other code
// as "0x%04X".
std::string ciphersuite(std::uint16_t code);

// The eight known groups with their post-quantum flag; any other code as "Group 0x%04X", classical.
NamedGroupInfo namedGroup(std::uint16_t code);

// "TLS 1.0" to "TLS 1.3" for 0x0301 to 0x0304; any other value as "TLS (0x%04X)".
std::string version(std::uint16_t code);

// "0x%04X": "0x" and at least four upper-case hexadecimal digits.
std::string hex16(std::uint16_t code);

// "%02X": two upper-case hexadecimal digits.
std::string hex8(std::uint8_t value);

} // namespace sorvanite::TLSNames
