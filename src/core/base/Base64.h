#pragma once

#include "base/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace sorvanite::Base64 {

// Standard alphabet with "=" padding and no line breaks.
std::string encode(ByteView bytes);

// Strict decoding: standard alphabet only, length a multiple of four, "=" padding exactly where
// needed, unused bits zero, no whitespace. Anything else yields no value, and whatever had been
// decoded up to the fault is cleansed before it is freed. The result is written into one
// allocation, so handing it to SecureBytes::adopt leaves no copy behind.
std::optional<Bytes> decode(std::string_view text);

} // namespace sorvanite::Base64
