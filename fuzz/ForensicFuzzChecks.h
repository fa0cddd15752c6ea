#pragma once

#include "base/Bytes.h"

#include <optional>
#include <string>

// What must hold for every file that the shutdown-log, crash-report and profile scanners read. The
// libFuzzer target aborts on a violation; the regression test runs the saved inputs through the
// same checks.
namespace sorvanite::fuzz {

// The first byte chooses the scanner (its value modulo 3: shutdown log, crash report,
// configuration profile); the rest is the file. No value when every property holds, else what
// broke.
std::optional<std::string> forensicArtifactViolation(ByteView input);

} // namespace sorvanite::fuzz
