#pragma once

#include "base/Bytes.h"
#include "tls/ParsedServerHello.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Reads a server's first TLS record after our ClientHello. A pure function of the
// bytes received so far: it keeps no state, never throws and never reads past the first record.
namespace sorvanite::ServerHelloParser {

// The ServerHello random of RFC 8446 that marks a HelloRetryRequest.
inline constexpr std::array<std::uint8_t, 32> helloRetryRequestMagic{
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// Everything received so far, starting with the first record header. No value means only that
// the first record has not arrived completely; every other input gives a complete answer, with
// errorMessage set for alerts, unexpected records and malformed ServerHellos.
std::optional<ParsedServerHello> parse(ByteView received);

// The big-endian 16-bit value at `offset` and `offset + 1`; none for a negative offset or when
// either byte does not exist.
std::optional<std::uint16_t> readUInt16(ByteView bytes, std::ptrdiff_t offset);

} // namespace sorvanite::ServerHelloParser
