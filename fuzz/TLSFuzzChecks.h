#pragma once

#include "base/Bytes.h"

#include <optional>
#include <string>

// What must hold for every input of the ServerHello parser and the SOCKS5 and HTTP CONNECT
// reply readers. The
// libFuzzer targets abort on a violation; the regression test runs the saved inputs through the
// same checks.
namespace sorvanite::fuzz {

// No value when every property holds, else what broke.
std::optional<std::string> serverHelloViolation(ByteView input);

// The first byte chooses the target host (bit 0: a 256-byte name, bit 1: a 255-byte name) and
// which send or receive fails (bits 2-4: the step number, 0 for none); the rest is what the
// proxy sends, cut into the reads the exchange asks for.
std::optional<std::string> socks5ReplyViolation(ByteView input);

// The first byte chooses the target host (bit 0: one with a line break in it) and which send or
// receive fails (bits 1-3: the step number, 0 for none); the second, the largest read the
// proxy's bytes are cut into (1 to 256); the rest is what the HTTP proxy sends.
std::optional<std::string> httpConnectReplyViolation(ByteView input);

} // namespace sorvanite::fuzz
