#include "tls/ServerHelloParser.h"

#include "tls/ClientHelloBuilder.h"
#include "tls/TLSNames.h"

#include <algorithm>
#include <string>

namespace sorvanite::ServerHelloParser {
namespace {

ParsedServerHello unknownOutcome(std::string group, std::string error)
{
    return {"Unknown", false, "N/A", std::move(group), std::nullopt, false, false, std::move(error)};
}

ParsedServerHello failedOutcome(std::string error)
{
    return ParsedServerHello::failed(std::move(error));
}

bool offeredGroup(std::uint16_t group)
{
    return std::ranges::find(ClientHelloBuilder::offeredGroups, group) != ClientHelloBuilder::offeredGroups.end();
}

bool sharedGroup(std::uint16_t group)
{
    return std::ranges::find(ClientHelloBuilder::sharedGroups, group) != ClientHelloBuilder::sharedGroups.end();
}

// The size of the server's share for a group we sent a share for; 0 for any other group.
std::size_t expectedServerShareLength(std::uint16_t group)
{
    switch (group) {
    case 0x11EC: // an ML-KEM-768 ciphertext, then an X25519 public key
        return ClientHelloBuilder::mlkem768CiphertextSize + ClientHelloBuilder::x25519PublicKeySize;
    case 0x001D:
        return ClientHelloBuilder::x25519PublicKeySize;
    default:
        return 0;
    }
}

} // namespace

std::optional<std::uint16_t> readUInt16(ByteView bytes, std::ptrdiff_t offset)
{
    if (offset < 0)
        return std::nullopt;
    auto position = static_cast<std::size_t>(offset);
    if (position >= bytes.size() || bytes.size() - position < 2)
        return std::nullopt;
    return static_cast<std::uint16_t>((bytes[position] << 8) | bytes[position + 1]);
}

std::optional<ParsedServerHello> parse(ByteView received)
{
    // The first record (RFC 8446, 5.1), complete; the bytes after it are never read.
    if (received.size() < 5)
        return std::nullopt;
    std::uint8_t recordType = received[0];
    std::size_t recordLength = *readUInt16(received, 3);
    if (received.size() < 5 + recordLength)
        return std::nullopt;
    ByteView record = received.subspan(5, recordLength);

    if (recordType == 0x15) {
        unsigned level = recordLength >= 1 ? record[0] : 0;
        unsigned description = recordLength >= 2 ? record[1] : 0;
        auto levelText = std::to_string(level);
        auto descriptionText = std::to_string(description);
        return ParsedServerHello{"TLS Alert", false, "N/A", "Alert (" + levelText + ":" + descriptionText + ")",
                                 std::nullopt, false, false,
                                 "Server returned TLS Alert (level " + levelText + ", code " + descriptionText + ")"};
    }

    // Anything but a handshake record long enough for a ServerHello.
    if (recordType != 0x16 || recordLength < 38)
        return unknownOutcome("Unexpected TLS record", "Unexpected TLS record type 0x" + TLSNames::hex8(recordType));
    if (record[0] != 0x02)
        return unknownOutcome("Non-ServerHello", "Expected ServerHello (0x02), got 0x" + TLSNames::hex8(record[0]));

    // The ServerHello is read to its own handshake length (RFC 8446, 4): a TLS 1.2 server sends
    // its Certificate and ServerHelloDone in the same record, right after it.
    std::size_t helloLength = std::size_t(record[1]) << 16 | std::size_t(record[2]) << 8 | record[3];
    if (4 + helloLength > record.size())
        return failedOutcome("ServerHello split across TLS records (" + std::to_string(4 + helloLength)
                             + " bytes, the first record holds " + std::to_string(record.size()) + ")");
    ByteView hello = record.first(4 + helloLength);

    // legacy_version, random, legacy_session_id_echo, cipher_suite and
    // legacy_compression_method (RFC 8446, 4.1.3); positions count from the handshake type.
    auto legacyVersion = readUInt16(hello, 4);
    if (!legacyVersion)
        return failedOutcome("Malformed ServerHello: truncated legacy_version");
    if (hello.size() < 38)
        return failedOutcome("Malformed ServerHello: truncated server_random");
    bool isHelloRetryRequest = std::equal(helloRetryRequestMagic.begin(), helloRetryRequestMagic.end(),
                                          hello.begin() + 6);
    if (hello.size() < 39)
        return failedOutcome("Malformed ServerHello: missing legacy_session_id_echo length");
    std::size_t sessionIdLength = hello[38];
    if (sessionIdLength > 32)
        return failedOutcome("Malformed ServerHello: invalid session_id length (" + std::to_string(sessionIdLength) +
                             " > 32)");
    if (hello.size() < 39 + sessionIdLength)
        return failedOutcome("Malformed ServerHello: truncated legacy_session_id_echo");
    auto cipherCode = readUInt16(hello, static_cast<std::ptrdiff_t>(39 + sessionIdLength));
    if (hello.size() < 42 + sessionIdLength || !cipherCode)
        return failedOutcome("Malformed ServerHello: truncated cipher_suite or compression_method");
    std::string ciphersuite = TLSNames::ciphersuite(*cipherCode);

    // The extensions, when the message goes on after the compression method; of them only
    // supported_versions and key_share are read (RFC 8446, 4.2.1 and 4.2.8). A later occurrence
    // of a type replaces an earlier one.
    std::uint16_t version = *legacyVersion;
    std::optional<std::uint16_t> group;
    std::size_t keyExchangeLength = 0;
    if (hello.size() > 42 + sessionIdLength) {
        auto extensionsLength = readUInt16(hello, static_cast<std::ptrdiff_t>(42 + sessionIdLength));
        if (hello.size() < 44 + sessionIdLength || !extensionsLength)
            return failedOutcome("Malformed ServerHello: truncated extensions length");
        std::size_t extensionsEnd = 44 + sessionIdLength + *extensionsLength;
        if (hello.size() < extensionsEnd)
            return failedOutcome("Malformed ServerHello: extensions exceed record length");
        std::size_t offset = 44 + sessionIdLength;
        while (offset < extensionsEnd) {
            auto type = readUInt16(hello, static_cast<std::ptrdiff_t>(offset));
            auto length = readUInt16(hello, static_cast<std::ptrdiff_t>(offset + 2));
            if (offset + 4 > extensionsEnd || !type || !length)
                return failedOutcome("Malformed ServerHello: truncated extension header");
            std::size_t end = offset + 4 + *length;
            if (end > extensionsEnd)
                return failedOutcome("Malformed ServerHello: truncated extension payload");
            ByteView payload = hello.subspan(offset + 4, *length);
            if (payload.size() >= 2) {
                if (*type == 0x002B) {
                    version = *readUInt16(payload, 0);
                } else if (*type == 0x0033) {
                    group = *readUInt16(payload, 0);
                    // A ServerHello's KeyShareEntry: the group, then the key_exchange bytes with
                    // their 16-bit length, which must fill the payload.
                    auto declared = readUInt16(payload, 2);
                    keyExchangeLength = declared && payload.size() == 4 + std::size_t(*declared) ? *declared : 0;
                }
            }
            offset = end;
        }
    }

    if (group) {
        auto info = TLSNames::namedGroup(*group);
        bool isTLS13 = version == 0x0304;
        if (isTLS13 && isHelloRetryRequest) {
            // Asking again for a share we sent, or for a group we never offered, is refused
            // (RFC 8446, 4.1.4).
            if (sharedGroup(*group))
                return failedOutcome("Malformed ServerHello: HelloRetryRequest asks for " + info.name
                                     + ", for which a key share was already sent");
            if (!offeredGroup(*group))
                return failedOutcome("Malformed ServerHello: HelloRetryRequest asks for " + info.name
                                     + ", which was not offered");
        }
        // Post-quantum only when TLS 1.3 settled on a hybrid group that was offered: a retry
        // request asking for it, or a ServerHello answering the share we sent with one of the
        // right size (a ServerHello for a group we sent no share for answers nothing of ours).
        bool isPostQuantum = isTLS13 && info.isPostQuantum && offeredGroup(*group)
            && (isHelloRetryRequest
                || (sharedGroup(*group) && expectedServerShareLength(*group) == keyExchangeLength));
        return ParsedServerHello{TLSNames::version(version), isTLS13, std::move(ciphersuite),
                                 std::move(info.name), group, isPostQuantum, isHelloRetryRequest, std::nullopt};
    }
    if (version == 0x0304)
        return ParsedServerHello{TLSNames::version(version), true, std::move(ciphersuite), "Unknown (no key_share)",
                                 std::nullopt, false, isHelloRetryRequest, std::nullopt};
    return ParsedServerHello{TLSNames::version(version), false, std::move(ciphersuite), "Classical ECDHE/RSA",
                             std::nullopt, false, false, std::nullopt};
}

} // namespace sorvanite::ServerHelloParser
