#include "tls/ServerHelloParser.h"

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
    // Steps 1 and 2: the first record, complete.
    if (received.size() < 5)
        return std::nullopt;
    std::uint8_t recordType = received[0];
    std::size_t recordLength = *readUInt16(received, 3);
    if (received.size() < 5 + recordLength)
        return std::nullopt;
    ByteView hello = received.subspan(5, recordLength);

    // Step 3: an alert.
    if (recordType == 0x15) {
        unsigned level = recordLength >= 1 ? hello[0] : 0;
        unsigned description = recordLength >= 2 ? hello[1] : 0;
        auto levelText = std::to_string(level);
        auto descriptionText = std::to_string(description);
        return ParsedServerHello{"TLS Alert", false, "N/A", "Alert (" + levelText + ":" + descriptionText + ")",
                                 std::nullopt, false, false,
                                 "Server returned TLS Alert (level " + levelText + ", code " + descriptionText + ")"};
    }

    // Step 4: anything but a handshake record long enough for a ServerHello.
    if (recordType != 0x16 || recordLength < 38)
        return unknownOutcome("Unexpected TLS record", "Unexpected TLS record type 0x" + TLSNames::hex8(recordType));

    // Step 5: the handshake message type.
    if (hello[0] != 0x02)
        return unknownOutcome("Non-ServerHello", "Expected ServerHello (0x02), got 0x" + TLSNames::hex8(hello[0]));

    // Steps 6 to 12: the fixed fields.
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

    // Steps 13 and 14: the extensions, when there are any.
    std::uint16_t version = *legacyVersion;
    std::optional<std::uint16_t> group;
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
                if (*type == 0x002B)
                    version = *readUInt16(payload, 0);
                else if (*type == 0x0033)
                    group = *readUInt16(payload, 0);
            }
            offset = end;
        }
    }

    // Steps 15 and 16: the answer.
    if (group) {
        auto info = TLSNames::namedGroup(*group);
        return ParsedServerHello{TLSNames::version(version), version == 0x0304, std::move(ciphersuite),
                                 std::move(info.name), group, info.isPostQuantum, isHelloRetryRequest,
                                 std::nullopt};
    }
    if (version == 0x0304)
        return ParsedServerHello{TLSNames::version(version), true, std::move(ciphersuite), "Unknown (no key_share)",
                                 std::nullopt, false, isHelloRetryRequest, std::nullopt};
    return ParsedServerHello{TLSNames::version(version), false, std::move(ciphersuite), "Classical ECDHE/RSA",
                             std::nullopt, false, false, std::nullopt};
}

} // namespace sorvanite::ServerHelloParser
