/*
 * Builds ServerHello bytes from the inside out: the fields become a handshake message, and that is
 * wrapped in a record. The outer lengths are computed from the finished inner parts, so a test can
 * change a field without correcting any length by hand.
 */
#include "tls/support/TLSRecords.h"

#include "tls/ServerHelloParser.h"

namespace sorvanite::test {
namespace {

// Writes the high byte first, as TLS requires: 0x11EC becomes 11 EC. Bits above the low 16 are
// dropped, so sizes must stay below 65536.
void u16(Bytes& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

} // namespace

Bytes serverHelloMessage(const ServerHelloFields& fields)
{
    Bytes body;
    u16(body, fields.legacyVersion);
    body.insert(body.end(), fields.random.begin(), fields.random.end());
    body.push_back(static_cast<std::uint8_t>(fields.sessionId.size()));
    body.insert(body.end(), fields.sessionId.begin(), fields.sessionId.end());
    u16(body, fields.cipherSuite);
    body.push_back(fields.compression);
    // An empty list still writes its length, 00 00; without a value even those two bytes are left
    // out.
    if (fields.extensions) {
        Bytes extensions;
        for (const auto& [type, payload] : *fields.extensions) {
            u16(extensions, type);
            u16(extensions, payload.size());
            extensions.insert(extensions.end(), payload.begin(), payload.end());
        }
        u16(body, extensions.size());
        body.insert(body.end(), extensions.begin(), extensions.end());
    }
    // The 24-bit length is written as one high byte and then 16 bits. It counts the body but not
    // these four header bytes.
    Bytes message{0x02};
    message.push_back(static_cast<std::uint8_t>((body.size() >> 16) & 0xFF));
    u16(message, body.size() & 0xFFFF);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

Bytes tlsRecord(std::uint8_t type, ByteView body)
{
    Bytes record{type, 0x03, 0x03};
    u16(record, body.size());
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

Bytes tls13ServerHello(std::uint16_t group, std::uint16_t cipherSuite, bool helloRetryRequest, std::size_t shareLength)
{
    ServerHelloFields fields;
    fields.cipherSuite = cipherSuite;
    // Gives 40, 41 and so on up to 5F: repeatable, and different from the HelloRetryRequest value.
    for (std::size_t i = 0; i < fields.random.size(); ++i)
        fields.random[i] = static_cast<std::uint8_t>(0x40 + i);
    if (helloRetryRequest)
        fields.random = ServerHelloParser::helloRetryRequestMagic;
    Bytes keyShare{static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group & 0xFF)};
    // For group 0x11EC and 32 bytes the entry is 11 EC 00 20 and then 32 times 5A; the whole
    // record is then 127 bytes long.
    if (!helloRetryRequest) {
        keyShare.push_back(static_cast<std::uint8_t>(shareLength >> 8));
        keyShare.push_back(static_cast<std::uint8_t>(shareLength & 0xFF));
        keyShare.insert(keyShare.end(), shareLength, 0x5A);
    }
    fields.extensions = std::vector<std::pair<std::uint16_t, Bytes>>{{0x002B, Bytes{0x03, 0x04}}, {0x0033, keyShare}};
    return tlsRecord(0x16, serverHelloMessage(fields));
}

} // namespace sorvanite::test
