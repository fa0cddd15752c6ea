#pragma once

#include "base/Bytes.h"
#include "tls/ParsedServerHello.h"

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace sorvanite::test {

// Hand-made server answers for the parser tests and the scripted servers.
struct ServerHelloFields {
    std::uint16_t legacyVersion = 0x0303;
    std::array<std::uint8_t, 32> random{};
    Bytes sessionId = Bytes(32, 0xAB);
    std::uint16_t cipherSuite = 0x1301;
    std::uint8_t compression = 0x00;
    // No value: the hello ends right after the compression method.
    std::optional<std::vector<std::pair<std::uint16_t, Bytes>>> extensions =
        std::vector<std::pair<std::uint16_t, Bytes>>{};
};

// The handshake message (type 02, 24-bit length, body).
Bytes serverHelloMessage(const ServerHelloFields& fields);
// One record of `type` (16 for handshake) around `body`.
Bytes tlsRecord(std::uint8_t type, ByteView body);
// A ServerHello record with supported_versions 03 04 and a key_share of `group` (with a share of
// `shareLength` bytes), optionally with the HelloRetryRequest random (then the key_share is the
// 2-byte selected group only).
Bytes tls13ServerHello(std::uint16_t group, std::uint16_t cipherSuite = 0x1301, bool helloRetryRequest = false,
                       std::size_t shareLength = 32);

} // namespace sorvanite::test

namespace sorvanite {

// Readable failure messages for outcomes.
inline void PrintTo(const ParsedServerHello& hello, std::ostream* out)
{
    *out << "{" << hello.tlsVersion << ", tls13=" << hello.isTLS13 << ", " << hello.ciphersuite << ", "
         << hello.keyExchangeGroup << ", code=" << (hello.keyExchangeCode ? std::to_string(*hello.keyExchangeCode) : "-")
         << ", pq=" << hello.isPostQuantum << ", hrr=" << hello.isHelloRetryRequest
         << ", error=" << hello.errorMessage.value_or("-") << "}";
}

} // namespace sorvanite
