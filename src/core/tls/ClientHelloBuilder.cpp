/*
 * Assembles a TLS ClientHello as bytes, with integers written high byte first. The message is
 * built from the inside out, because each length field needs the finished size of what it
 * encloses: extensions first, then the body around them, then the handshake and record headers.
 * Random values are drawn before that, and a failed draw or an overlong host name returns an error
 * instead of a record.
 */
#include "tls/ClientHelloBuilder.h"

#include <arpa/inet.h>
#include <array>
#include <cassert>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <string>
#include <utility>

namespace sorvanite::ClientHelloBuilder {

int systemRandom(std::span<std::uint8_t> buffer)
{
    // RAND_bytes takes its length as an int, hence the cast; build asks for 32 bytes at a time.
    return RAND_bytes(buffer.data(), static_cast<int>(buffer.size()));
}

bool isIPAddress(std::string_view host)
{
    if (host.find('\0') != std::string_view::npos)
        return false;
    std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return true;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// The high byte goes first: 0x11EC is appended as 0x11, 0xEC.
void appendUInt16(Bytes& buffer, std::uint16_t value)
{
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Only the low 24 bits are written, so the value must not exceed 0xFFFFFF. 1400 is 0x000578 and is
// appended as 0x00, 0x05, 0x78.
void appendUInt24(Bytes& buffer, std::uint32_t value)
{
    buffer.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFF));
    buffer.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    buffer.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void appendExtension(Bytes& buffer, std::uint16_t type, ByteView body)
{
    // The length field has 16 bits. The assertion disappears in builds with NDEBUG, so keeping to
    // the limit is the caller's duty.
    assert(body.size() <= 0xFFFF);
    appendUInt16(buffer, type);
    appendUInt16(buffer, static_cast<std::uint16_t>(body.size()));
    buffer.insert(buffer.end(), body.begin(), body.end());
}

std::expected<Bytes, TLSInspectorError> build(std::string_view host, const KeyShares& shares,
                                              const RandomSource& random)
{
    // The hybrid share is the ML-KEM-768 encapsulation key followed by the X25519 public key; the
    // classical share is the X25519 key alone.
    Bytes hybridShare = shares.mlkem768EncapsulationKey;
    // With keys of the sizes given in KeyShares this makes 1184 + 32 = 1216 bytes. The order is
    // part of the format and cannot be swapped.
    hybridShare.insert(hybridShare.end(), shares.x25519PublicKey.begin(), shares.x25519PublicKey.end());
    const Bytes& x25519Share = shares.x25519PublicKey;

    // The client random, then a legacy session id (RFC 8446, 4.1.2), drawn separately so that a
    // failure names the value it was drawing.
    std::array<std::uint8_t, 32> clientRandom{};
    // Any status but 1 is a failure and becomes both the error's code and the number in its text.
    if (int status = random(clientRandom); status != 1)
        return std::unexpected(TLSInspectorError{std::string(errorDomain), status,
                                                 "Failed to generate ClientHello random bytes (OSStatus " +
                                                     std::to_string(status) + ")"});
    std::array<std::uint8_t, 32> sessionId{};
    if (int status = random(sessionId); status != 1)
        return std::unexpected(TLSInspectorError{std::string(errorDomain), status,
                                                 "Failed to generate ClientHello session ID (OSStatus " +
                                                     std::to_string(status) + ")"});

    // server_name (RFC 6066, 3), which never carries an address literal or an empty name.
    Bytes extensions;
    if (!host.empty() && !isIPAddress(host)) {
        // The limit applies only to a name that would be sent. As both random draws come earlier,
        // a failing source is reported before an overlong name.
        if (host.size() > 255)
            return std::unexpected(TLSInspectorError{std::string(errorDomain), hostnameTooLongCode,
                                                     "Hostname exceeds maximum 255 bytes for TLS SNI"});
        Bytes serverName;
        // The list length covers one entry: a type byte, a two-byte name length and the name,
        // hence the 3. For "example.com" (11 bytes) the list length is 14, the name length 11 and
        // the whole extension body 16 bytes.
        appendUInt16(serverName, static_cast<std::uint16_t>(host.size() + 3));
        serverName.push_back(0x00);
        appendUInt16(serverName, static_cast<std::uint16_t>(host.size()));
        auto name = asBytes(host);
        serverName.insert(serverName.end(), name.begin(), name.end());
        appendExtension(extensions, 0x0000, serverName);
    }

    // supported_versions (TLS 1.3, then 1.2), supported_groups, signature_algorithms and
    // psk_key_exchange_modes (RFC 8446, 4.2).
    static constexpr std::uint8_t supportedVersions[] = {0x04, 0x03, 0x04, 0x03, 0x03};
    Bytes supportedGroups;
    // The length counts bytes, not groups: six groups give 12. It follows offeredGroups by itself
    // when that list changes.
    appendUInt16(supportedGroups, static_cast<std::uint16_t>(2 * offeredGroups.size()));
    for (std::uint16_t group : offeredGroups)
        appendUInt16(supportedGroups, group);
    // The fixed tables start with their own length in bytes, which must be changed together with
    // the entries. Here 0x0010 covers eight two-byte values.
    static constexpr std::uint8_t signatureAlgorithms[] = {0x00, 0x10, 0x04, 0x03, 0x08, 0x04, 0x04, 0x01, 0x05,
                                                           0x03, 0x08, 0x05, 0x05, 0x01, 0x08, 0x06, 0x06, 0x01};
    static constexpr std::uint8_t pskKeyExchangeModes[] = {0x01, 0x01};
    appendExtension(extensions, 0x002B, supportedVersions);
    appendExtension(extensions, 0x000A, supportedGroups);
    appendExtension(extensions, 0x000D, signatureAlgorithms);
    appendExtension(extensions, 0x002D, pskKeyExchangeModes);

    // key_share (RFC 8446, 4.2.8): one KeyShareEntry per group of sharedGroups, hybrid first.
    static_assert(sharedGroups[0] == 0x11EC && sharedGroups[1] == 0x001D);
    Bytes clientShares;
    // The pairs hold references, so the shares are not copied; both outlive the loop. Each entry
    // is the group, the share's length and the share: 4 + 1216 = 1220 bytes for the hybrid one and
    // 4 + 32 = 36 for the classical one. The list length written below is then 1256.
    for (const auto& [group, share] : {std::pair<std::uint16_t, const Bytes&>{sharedGroups[0], hybridShare},
                                       std::pair<std::uint16_t, const Bytes&>{sharedGroups[1], x25519Share}}) {
        appendUInt16(clientShares, group);
        appendUInt16(clientShares, static_cast<std::uint16_t>(share.size()));
        clientShares.insert(clientShares.end(), share.begin(), share.end());
    }
    Bytes keyShare;
    appendUInt16(keyShare, static_cast<std::uint16_t>(clientShares.size()));
    keyShare.insert(keyShare.end(), clientShares.begin(), clientShares.end());
    appendExtension(extensions, 0x0033, keyShare);

    // The ClientHello body (RFC 8446, 4.1.2): legacy_version 1.2, random, session id, cipher
    // suites, the null compression method and the extensions.
    static constexpr std::uint8_t cipherSuites[] = {0x00, 0x0A, 0x13, 0x02, 0x13, 0x03,
                                                    0x13, 0x01, 0xC0, 0x2F, 0xC0, 0x2B};
    Bytes body{0x03, 0x03};
    body.insert(body.end(), clientRandom.begin(), clientRandom.end());
    // This is the length of the session id, 32, and must match the size of the sessionId array.
    body.push_back(0x20);
    body.insert(body.end(), sessionId.begin(), sessionId.end());
    body.insert(body.end(), std::begin(cipherSuites), std::end(cipherSuites));
    body.push_back(0x01);
    body.push_back(0x00);
    appendUInt16(body, static_cast<std::uint16_t>(extensions.size()));
    body.insert(body.end(), extensions.begin(), extensions.end());

    // The handshake message (RFC 8446, 4) in one handshake record (5.1) with legacy version 1.0.
    Bytes record{0x16, 0x03, 0x01};
    // The 4 stands for the handshake header, one type byte and a three-byte length. Without
    // server_name and with keys of the stated sizes, the extensions take 1317 bytes and the body
    // 1400. The record length is then 1404, and the whole record has 1409 bytes with its own
    // five-byte header.
    appendUInt16(record, static_cast<std::uint16_t>(body.size() + 4));
    record.push_back(0x01);
    appendUInt24(record, static_cast<std::uint32_t>(body.size()));
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

} // namespace sorvanite::ClientHelloBuilder
