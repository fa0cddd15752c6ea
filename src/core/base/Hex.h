#pragma once

#include "base/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace sorvanite::Hex {

// Lower-case hexadecimal, two digits per byte.
std::string encode(ByteView bytes);

// Upper-case hexadecimal, two digits per byte (UUID texts, for one).
std::string encodeUpper(ByteView bytes);

// The value of one hexadecimal digit in either case, or -1.
int digitValue(char c);

// Accepts an even number of hexadecimal digits in either case and nothing else.
std::optional<Bytes> decode(std::string_view text);

} // namespace sorvanite::Hex
