#pragma once

#include "base/Bytes.h"

#include <optional>
#include <string>

// What must hold for every input of the tunnel's HxTPv1 frame reader and of the loopback proxy's
// request parser. The libFuzzer targets abort on a violation; the tunnel suite's regression test
// runs the saved inputs through the same checks.
namespace sorvanite::fuzz {

// The first byte chooses how the rest is read: bit 0 clear, as raw bytes arriving from a peer;
// bit 0 set, as plaintexts (each a length byte and that many bytes) sealed into frames, one of
// which (chosen by the second byte) may have a bit flipped. Bits 1-3 choose the size of the pieces
// in which the stream arrives.
std::optional<std::string> frameReaderViolation(ByteView input);

// The input is a request head (what comes before CR LF CR LF); it is parsed as it is and once
// more with the proxy's credential line inserted after the request line, and the rest after a
// "|" is fed to the body framing of an accepted absolute-form request.
std::optional<std::string> proxyRequestViolation(ByteView input);

} // namespace sorvanite::fuzz
