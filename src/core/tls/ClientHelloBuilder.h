#pragma once

#include "base/Bytes.h"
#include "tls/TLSInspectorError.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

// Writes the one TLS record that a probe sends: a TLS 1.3 ClientHello offering X25519MLKEM768
// first with a real hybrid key share and a second, classical X25519 share.
namespace sorvanite::ClientHelloBuilder {

inline constexpr std::string_view errorDomain = "TLSInspector";
inline constexpr int hostnameTooLongCode = 10;
inline constexpr std::size_t mlkem768EncapsulationKeySize = 1184;
inline constexpr std::size_t x25519PublicKeySize = 32;
inline constexpr std::size_t mlkem768CiphertextSize = 1088;

// The groups that supported_groups offers, in order of preference, and the two that key_share
// carries a share for.
inline constexpr std::array<std::uint16_t, 6> offeredGroups{0x11EC, 0x11EB, 0x6399, 0x001D, 0x0017, 0x0018};
inline constexpr std::array<std::uint16_t, 2> sharedGroups{0x11EC, 0x001D};

// The public halves of the probe's fresh key pairs; the private halves never leave the generator.
struct KeyShares {
    Bytes mlkem768EncapsulationKey; // 1184 bytes, FIPS 203 encoding
    Bytes x25519PublicKey;          // 32 bytes, RFC 7748
};

// Fills the buffer with secure random bytes; returns 1 on success, else the source's status code
// (RAND_bytes' own return value for the default source).
using RandomSource = std::function<int(std::span<std::uint8_t>)>;

// The default random source: OpenSSL's RAND_bytes.
int systemRandom(std::span<std::uint8_t> buffer);

// The ClientHello record for the host with the given key shares: draws the client random, then
// the session id, then checks the host's length and assembles the record. Fails with
// "Failed to generate ClientHello random bytes (OSStatus N)", "... session ID (OSStatus N)",
// or code 10 "Hostname exceeds maximum 255 bytes for TLS SNI".
std::expected<Bytes, TLSInspectorError> build(std::string_view host, const KeyShares& shares,
                                              const RandomSource& random = systemRandom);

// True when the text is an IPv4 or IPv6 address literal for inet_pton (no brackets, no zone).
bool isIPAddress(std::string_view host);

void appendUInt16(Bytes& buffer, std::uint16_t value);
void appendUInt24(Bytes& buffer, std::uint32_t value);
// Appends the type, the body length and the body (at most 65535 bytes).
void appendExtension(Bytes& buffer, std::uint16_t type, ByteView body);

} // namespace sorvanite::ClientHelloBuilder
